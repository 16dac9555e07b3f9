#include "app/platform/prompter_widget.h"

#include <QApplication>
#include <QGridLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>
#include <QTimer>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "app/kit/qt_palette.h"
#include "app/platform/alert_bar_widget.h"
#include "app/platform/modal_keys_widget.h"

namespace pimo::platform {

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
    grid->addItem(new QSpacerItem(kMinimumWidth, 0, QSizePolicy::Minimum, QSizePolicy::Expanding), grid->rowCount(),
                  0, 1, grid->columnCount());
}

void centre_over(QWidget& box, const QWidget& window) {
    QRect frame = box.frameGeometry();
    frame.moveCenter(window.frameGeometry().center());
    box.move(frame.topLeft());
}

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
    if (!window_ || !alerts_ || !waiting_.empty()) {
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
    if (alerts_) alerts_->take(title);
    answer_alert(title, std::nullopt);
}

void QtPrompter::set_window(QWidget* window, AlertBar* alerts) {
    window_ = window;
    alerts_ = alerts;
    if (!window_ || !alerts_ || waiting_.empty()) return;
    // The window is set before it is placed and shown: the prompts that waited
    // for it open once the event loop runs, over the window where it stands.
    QTimer::singleShot(0, window_, [this] {
        while (window_ && alerts_ && !waiting_.empty()) {
            auto [prompt, answer] = std::move(waiting_.front());
            waiting_.pop_front();
            open(std::move(prompt), std::move(answer));
        }
    });
}

void QtPrompter::open(Prompt prompt, PromptAnswer answer) {
    if (prompt.unasked)
        alert(std::move(prompt), std::move(answer));
    else
        ask(std::move(prompt), std::move(answer));
}

void QtPrompter::alert(Prompt prompt, PromptAnswer answer) {
    // A later alert of a title brings the one standing up to date rather than
    // stacking another on it; the earlier one goes without an answer.
    answer_alert(prompt.title, std::nullopt);
    alert_answers_[prompt.title] = std::move(answer);
    alerts_->put(prompt, [this, title = prompt.title](std::size_t index) { answer_alert(title, index); });
}

void QtPrompter::answer_alert(const std::string& title, std::optional<std::size_t> index) {
    const auto found = alert_answers_.find(title);
    if (found == alert_answers_.end()) return;
    const PromptAnswer answer = std::move(found->second);
    alert_answers_.erase(found);
    if (answer) answer(index);
}

void QtPrompter::ask(Prompt prompt, PromptAnswer answer) {
    auto* box = new QMessageBox(icon_of(prompt.level), qt(prompt.title), qt(prompt.title), QMessageBox::NoButton,
                                window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setObjectName("prompt");
    hold_keys_over(*box, *window_);
    box->setPalette(theme::qt_palette(theme::current()));
    if (!prompt.detail.empty()) box->setInformativeText(qt(prompt.detail));
    // One role for every button keeps them in the order given.
    std::vector<QAbstractButton*> buttons;
    for (const auto& label : prompt.buttons) buttons.push_back(box->addButton(qt(label), QMessageBox::AcceptRole));
    if (!buttons.empty()) box->setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    // Without a cancelling button the box's own rule stands: a lone button answers Escape.
    if (const auto cancel = std::ranges::find_if(prompt.buttons, cancels); cancel != prompt.buttons.end())
        box->setEscapeButton(buttons[static_cast<std::size_t>(cancel - prompt.buttons.begin())]);
    auto answered = std::make_shared<bool>(false);
    auto callback = std::make_shared<PromptAnswer>(std::move(answer));
    QObject::connect(box, &QMessageBox::buttonClicked, box, [buttons, answered, callback](QAbstractButton* clicked) {
        if (*answered) return;
        *answered = true;
        std::optional<std::size_t> index;
        if (const auto found = std::ranges::find(buttons, clicked); found != buttons.end())
            index = static_cast<std::size_t>(found - buttons.begin());
        if (*callback) (*callback)(index);
    });
    QObject::connect(box, &QDialog::finished, box, [answered, callback](int) {
        if (*answered) return;
        *answered = true;
        if (*callback) (*callback)(std::nullopt);
    });
    // The box lays itself out anew whenever its texts or buttons change: widen it last.
    widen(*box);
    QObject::connect(box, &QDialog::finished, window_, [window = window_.data(), box](int) {
        give_keys_back(*window, *box);
    });
    box->open();  // window-modal
    box->adjustSize();
    centre_over(*box, *window_);
}

}  // namespace pimo::platform
