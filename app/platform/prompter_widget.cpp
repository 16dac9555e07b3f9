#include "app/platform/prompter_widget.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>

#include <algorithm>
#include <optional>

#include "app/kit/qt_palette.h"

namespace pimo::platform {

struct QtPrompter::Answering {
    std::vector<std::string> labels;
    std::vector<QAbstractButton*> buttons;
    PromptAnswer answer;
    bool answered = false;

    // Gives the answer once; a box replaced or withdrawn gives none.
    void give(std::optional<std::size_t> index) {
        if (answered) return;
        answered = true;
        if (answer) answer(index);
    }
};

namespace {

QMessageBox::Icon icon_of(PromptLevel level) {
    switch (level) {
        case PromptLevel::Info: return QMessageBox::Information;
        case PromptLevel::Warning: return QMessageBox::Warning;
        case PromptLevel::Critical: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

// On this platform Escape answers a question with its cancelling button.
bool cancels(const std::string& label) { return label == "Cancel" || label == "No"; }

// A system box sizes itself for its title alone; a floor on its width lets the
// detail text wrap into a few readable lines instead of a tall narrow column.
constexpr int kMinimumWidth = 420;

void widen(QMessageBox& box) {
    auto* grid = qobject_cast<QGridLayout*>(box.layout());
    if (!grid) return;
    for (int i = 0; i < grid->count(); ++i)
        if (QSpacerItem* spacer = grid->itemAt(i)->spacerItem(); spacer && spacer->sizeHint().width() == kMinimumWidth)
            return;
    grid->addItem(new QSpacerItem(kMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(),
                  0, 1, grid->columnCount());
}

// The prompt's level and words, on a new box or on one brought up to date.
void put_words(QMessageBox& box, const Prompt& prompt) {
    box.setIcon(icon_of(prompt.level));
    box.setWindowTitle(qt(prompt.title));
    box.setText(qt(prompt.title));
    box.setInformativeText(qt(prompt.detail));
    // The box lays itself out anew whenever its texts or buttons change: widen it last.
    widen(box);
    box.adjustSize();
}

void centre_over(QWidget& box, const QWidget& window) {
    QRect frame = box.frameGeometry();
    frame.moveCenter(window.frameGeometry().center());
    box.move(frame.topLeft());
}

// The gap between an unasked box and the band it stands above.
constexpr int kBottomGap = 8;

// Centred across the window and standing on its bottom edge, above the status bar
// when it shows: the page's middle, where the writing is, stays clear.
void stand_at_bottom(QWidget& box, const QWidget& window, const QWidget* status_bar) {
    const bool above_status = status_bar && status_bar->isVisible() && status_bar->window() == &window;
    const int floor = above_status ? status_bar->mapToGlobal(QPoint(0, 0)).y()
                                   : window.mapToGlobal(QPoint(0, window.height())).y();
    QRect frame = box.frameGeometry();
    frame.moveCenter(QPoint(window.frameGeometry().center().x(), frame.center().y()));
    frame.moveBottom(floor - kBottomGap - 1);
    box.move(frame.topLeft());
}

// Keeps an unasked box standing on the window's bottom edge when its words, brought
// up to date, give it another size (it takes that size once its layout has run).
class StandAtBottom final : public QObject {
public:
    StandAtBottom(QWidget& box, QWidget& window, const QWidget* status_bar)
        : QObject(&box), window_(&window), status_bar_(status_bar) {
        box.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize && window_)
            stand_at_bottom(*static_cast<QWidget*>(watched), *window_, status_bar_);
        return false;
    }

private:
    QPointer<QWidget> window_;
    QPointer<const QWidget> status_bar_;
};

// A question took the keyboard from the window; when it goes, the window has it
// back, its focus where it was, unless another question took it meanwhile. (Window
// managers differ in where they put the focus when a dialog closes.)
void give_keys_back(QWidget& window, const QWidget& box) {
    if (QApplication::activeModalWidget()) return;
    if (QWidget* active = QApplication::activeWindow(); active && active != &box) return;
    window.activateWindow();
}

}  // namespace

void QtPrompter::show(Prompt prompt, PromptAnswer answer) {
    if (!window_ || !waiting_.empty()) {
        waiting_.emplace_back(std::move(prompt), std::move(answer));
        return;
    }
    open(std::move(prompt), std::move(answer));
}

void QtPrompter::withdraw(const std::string& title) {
    std::erase_if(waiting_, [&](auto& waiting) {
        if (!waiting.first.unasked || waiting.first.title != title) return false;
        if (waiting.second) waiting.second(std::nullopt);
        return true;
    });
    Unasked* shown = showing(title);
    if (!shown) return;
    const QPointer<QMessageBox> box = shown->box;
    shown->answering->give(std::nullopt);
    std::erase_if(unasked_, [&](const Unasked& each) { return each.box == box; });
    if (box) box->done(QDialog::Rejected);
}

void QtPrompter::set_window(QWidget* window, const QWidget* status_bar) {
    window_ = window;
    status_bar_ = status_bar;
    if (!window_ || waiting_.empty()) return;
    // The window is set before it is placed and shown: the prompts that waited
    // for it open once the event loop runs, over the window where it stands.
    QTimer::singleShot(0, window_, [this] {
        while (window_ && !waiting_.empty()) {
            auto [prompt, answer] = std::move(waiting_.front());
            waiting_.pop_front();
            open(std::move(prompt), std::move(answer));
        }
    });
}

QtPrompter::Unasked* QtPrompter::showing(const std::string& title) {
    std::erase_if(unasked_, [](const Unasked& each) { return !each.box || !each.box->isVisible(); });
    const auto found = std::ranges::find_if(
        unasked_, [&](const Unasked& each) { return each.box->text() == qt(title); });
    return found == unasked_.end() ? nullptr : &*found;
}

void QtPrompter::open(Prompt prompt, PromptAnswer answer) {
    // A later alert of a kind brings the one still showing up to date rather than
    // stacking another box on it; one with other buttons takes its place.
    if (Unasked* shown = prompt.unasked ? showing(prompt.title) : nullptr) {
        Answering& answering = *shown->answering;
        if (answering.labels == prompt.buttons) {
            answering.give(std::nullopt);
            answering.answer = std::move(answer);
            answering.answered = false;
            put_words(*shown->box, prompt);
            stand_at_bottom(*shown->box, *window_, status_bar_);
            return;
        }
        withdraw(prompt.title);
    }
    auto* box = new QMessageBox(window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // A prompt nobody asked for may open in the middle of typing. Taking the
    // keyboard would swallow the words that follow and let an Enter dismiss it
    // unread, and blocking the window would stop the user from exporting the
    // work it warns about. It stands over the window, as a box the window owns
    // does, without taking either, and answers the pointer, or the keyboard once
    // the user gives it the focus.
    if (prompt.unasked) {
        box->setWindowModality(Qt::NonModal);  // a message box is application-modal unless told
        box->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    box->setObjectName("prompt");
    box->setPalette(theme::qt_palette(theme::current()));
    auto answering = std::make_shared<Answering>();
    answering->labels = prompt.buttons;
    answering->answer = std::move(answer);
    // One role for every button keeps them in the order given.
    for (const auto& label : prompt.buttons)
        answering->buttons.push_back(box->addButton(qt(label), QMessageBox::AcceptRole));
    if (!answering->buttons.empty()) box->setDefaultButton(static_cast<QPushButton*>(answering->buttons.front()));
    // Without a cancelling button the box's own rule stands: a lone button answers Escape.
    if (const auto cancel = std::ranges::find_if(prompt.buttons, cancels); cancel != prompt.buttons.end())
        box->setEscapeButton(answering->buttons[static_cast<std::size_t>(cancel - prompt.buttons.begin())]);
    put_words(*box, prompt);
    QObject::connect(box, &QMessageBox::buttonClicked, box, [answering](QAbstractButton* clicked) {
        const auto found = std::ranges::find(answering->buttons, clicked);
        if (found == answering->buttons.end()) return answering->give(std::nullopt);
        answering->give(static_cast<std::size_t>(found - answering->buttons.begin()));
    });
    QObject::connect(box, &QDialog::finished, box, [answering](int) { answering->give(std::nullopt); });
    if (prompt.unasked) {
        unasked_.push_back({box, answering});
        box->show();
        box->adjustSize();
        stand_at_bottom(*box, *window_, status_bar_);
        new StandAtBottom(*box, *window_, status_bar_);
    } else {
        QObject::connect(box, &QDialog::finished, window_, [window = window_.data(), box](int) {
            give_keys_back(*window, *box);
        });
        box->open();  // window-modal
        box->adjustSize();
        centre_over(*box, *window_);
    }
}

}  // namespace pimo::platform
