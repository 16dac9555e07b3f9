#include "app/platform/alert_bar_widget.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "app/kit/button.h"
#include "app/kit/qt_palette.h"
#include "app/kit/theme.h"
#include "app/text/fonts.h"

namespace pimo::platform {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

constexpr int kIconSize = 24;
constexpr int kButtonHeight = 28;

QStyle::StandardPixmap icon_of(PromptLevel level) {
    switch (level) {
    case PromptLevel::Info: return QStyle::SP_MessageBoxInformation;
    case PromptLevel::Warning: return QStyle::SP_MessageBoxWarning;
    case PromptLevel::Critical: return QStyle::SP_MessageBoxCritical;
    }
    return QStyle::SP_MessageBoxInformation;
}

QLabel* words(const char* id, double pixel_size, int weight, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setObjectName(id);
    // An error's text may hold anything, "<" included: it is shown as written.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setFont(theme::ui_font(pixel_size, weight));
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

// One alert: its level's icon, its title over its detail, and its buttons.
class Row final : public QWidget {
public:
    explicit Row(QWidget* parent)
        : QWidget(parent),
          icon_(new QLabel(this)),
          title_(words("alert-title", 13, QFont::DemiBold, this)),
          detail_(words("alert-detail", 13, QFont::Normal, this)),
          buttons_(new QHBoxLayout) {
        setObjectName("alert");
        icon_->setObjectName("alert-icon");
        icon_->setFixedSize(kIconSize, kIconSize);
        auto* text = new QVBoxLayout;
        text->setContentsMargins(0, 0, 0, 0);
        text->setSpacing(2);
        text->addWidget(title_);
        text->addWidget(detail_);
        buttons_->setContentsMargins(0, 0, 0, 0);
        buttons_->setSpacing(8);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(12);
        row->addWidget(icon_, 0, Qt::AlignTop);
        row->addLayout(text, 1);
        row->addLayout(buttons_);
        row->setAlignment(buttons_, Qt::AlignTop);
    }

    // `press` is told the index of the button clicked.
    void set(const Prompt& prompt, const std::function<void(std::size_t)>& press) {
        icon_->setPixmap(style()->standardIcon(icon_of(prompt.level), nullptr, this).pixmap(kIconSize, kIconSize));
        title_->setText(qt(prompt.title));
        detail_->setText(qt(prompt.detail));
        detail_->setVisible(!prompt.detail.empty());
        if (prompt.buttons != labels_) {
            // A button is never deleted while its own click may still be running.
            for (theme::ButtonView* button : views_) {
                button->hide();
                button->deleteLater();
            }
            views_.clear();
            for (std::size_t i = 0; i < prompt.buttons.size(); ++i) {
                views_.push_back(new theme::ButtonView(theme::Button(QString("alert-button-%1").arg(i)), this));
                buttons_->addWidget(views_.back());
            }
            labels_ = prompt.buttons;
        }
        for (std::size_t i = 0; i < views_.size(); ++i)
            views_[i]->set(theme::Button(QString("alert-button-%1").arg(i))
                               .label(qt(labels_[i]))
                               .height(kButtonHeight)
                               .on_click([press, i] { press(i); }));
    }

    void restyle(const QPalette& palette) {
        for (QLabel* label : {title_, detail_}) label->setPalette(palette);
        for (theme::ButtonView* button : views_) button->update();
    }

private:
    QLabel* icon_;
    QLabel* title_;
    QLabel* detail_;
    QHBoxLayout* buttons_;
    std::vector<std::string> labels_;
    std::vector<theme::ButtonView*> views_;
};

// The alert of that title among those standing, or none.
template <class Alerts>
auto* find_in(Alerts& alerts, const std::string& title) {
    const auto found = std::ranges::find_if(alerts, [&](const auto& each) { return each.prompt.title == title; });
    return found == alerts.end() ? nullptr : &*found;
}

}  // namespace

AlertBar::AlertBar(QWidget* parent) : QWidget(parent) {
    setObjectName("alert-bar");
    // It paints all of itself, and takes no keyboard focus: the keys stay where
    // the writer is.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 1, 0, 0);  // the edge along the page
    rows->setSpacing(0);
    hide();
}

void AlertBar::put(const Prompt& prompt, Pressed pressed) {
    Alert* alert = find_in(alerts_, prompt.title);
    if (!alert) {
        auto* row = new Row(this);
        layout()->addWidget(row);
        alerts_.push_back({prompt, row});
        alert = &alerts_.back();
    }
    alert->prompt = prompt;
    const auto press = [bar = QPointer<AlertBar>(this), title = prompt.title, pressed = std::move(pressed)](
                           std::size_t index) {
        // Gone first: what the answer does may show the alert of this title again.
        if (bar) bar->take(title);
        if (pressed) pressed(index);
    };
    static_cast<Row*>(alert->row)->set(prompt, press);
    restyle();
    show();
}

void AlertBar::take(const std::string& title) {
    const Alert* alert = find_in(alerts_, title);
    if (!alert) return;
    // The row may be the one whose button is being clicked: it goes once that is through.
    alert->row->hide();
    alert->row->deleteLater();
    std::erase_if(alerts_, [&](const Alert& each) { return each.prompt.title == title; });
    setVisible(!alerts_.empty());
}

std::optional<Prompt> AlertBar::standing(const std::string& title) const {
    if (const Alert* alert = find_in(alerts_, title)) return alert->prompt;
    return std::nullopt;
}

QWidget* AlertBar::row(const std::string& title) const {
    const Alert* alert = find_in(alerts_, title);
    return alert ? alert->row : nullptr;
}

void AlertBar::restyle() {
    const QPalette palette = theme::qt_palette(theme::current());
    for (const Alert& alert : alerts_) static_cast<Row*>(alert.row)->restyle(palette);
    update();
}

void AlertBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const theme::Palette& palette = theme::current();
    painter.fillRect(rect(), QColor::fromRgba(palette.selected));
    painter.fillRect(QRect(0, 0, width(), 1), QColor::fromRgba(palette.border));
}

void AlertBar::mousePressEvent(QMouseEvent* event) {
    // A press on the words is taken here rather than passed on to the window,
    // which would give it the keys the edited note has.
    event->accept();
}

void AlertBar::changeEvent(QEvent* event) {
    // The window follows a new theme by changing the application's palette.
    if (event->type() == QEvent::ApplicationPaletteChange) restyle();
    QWidget::changeEvent(event);
}

}  // namespace pimo::platform
