/*
 * Shows a line of text in a small window near the pointer when the platform asks for an element's
 * tooltip, and closes it on leave, hide, press, wheel or window deactivation. Each element's text
 * lives in an event filter that is its named child, so attaching again or clearing finds it by
 * name, and it dies with the element. The elements share one pointer to the tooltip on screen,
 * which is closed before the next is built.
 */
#include "app/kit/tooltip.h"

#include <cmath>

#include <QEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScreen>

#include "app/text/fonts.h"

namespace pimo::theme {

namespace {

constexpr double text_px = 12;
constexpr double pad_x = 8;
constexpr double pad_y = 4;
constexpr double radius = 6;
constexpr int shadow_margin = 8;
constexpr QRgb box_color = 0xFF333333;
const char* const hook_name = "tooltip-hook";

// Nulls itself when the window is destroyed, which can also happen without hide_shown(), since the
// tooltip is a child of the element's window.
QPointer<Tooltip> on_screen;

void hide_shown() {
    if (on_screen) {
        on_screen->close();
        on_screen = nullptr;
    }
}

// Watches one element for the platform's tooltip request and for everything
// that should take the tooltip away again.
class Hook : public QObject {
public:
    Hook(QWidget* target, QString text) : QObject(target), target_(target), text_(std::move(text)) {
        setObjectName(hook_name);
        target->installEventFilter(this);
    }

    void set_text(QString text) { text_ = std::move(text); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != target_) return false;
        switch (event->type()) {
            case QEvent::ToolTip: {
                hide_shown();
                // A new view each time, holding its own copy of the text.
                auto* view = new Tooltip(text_, target_->window());
                view->setAttribute(Qt::WA_DeleteOnClose);
                // The visible box starts here and the frame one shadow margin earlier: a pointer
                // at (100, 100) gives the box (102, 116) and the frame (94, 108).
                const QPoint at = static_cast<QHelpEvent*>(event)->globalPos() + QPoint(2, 16);
                QRect frame(at - QPoint(shadow_margin, shadow_margin), view->sizeHint());
                if (QScreen* screen = target_->screen()) {
                    const QRect room = screen->availableGeometry();
                    if (frame.right() > room.right()) frame.moveRight(room.right());
                    // Flips the tooltip above the pointer instead of sliding it up underneath. For
                    // a pointer at y 1000, at.y() is 1016 and the frame ends at 1004, so the box
                    // inside the shadow margin ends 4 pixels above the pointer.
                    if (frame.bottom() > room.bottom()) frame.moveBottom(at.y() - 20 + shadow_margin);
                }
                view->setGeometry(frame);
                view->show();
                on_screen = view;
                return true;
            }
            case QEvent::Leave:
            case QEvent::Hide:
            case QEvent::MouseButtonPress:
            case QEvent::Wheel:
            case QEvent::WindowDeactivate:
                hide_shown();
                // False lets the element still handle the event itself.
                return false;
            default:
                return false;
        }
    }

private:
    QWidget* target_;
    QString text_;
};

Hook* hook_of(QWidget* target) {
    // Only this file gives a child that name, and always to a Hook.
    return static_cast<Hook*>(target->findChild<QObject*>(hook_name, Qt::FindDirectChildrenOnly));
}

QFont tooltip_font() { return ui_font(text_px); }

}  // namespace

Tooltip::Tooltip(QString text, QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus), text_(std::move(text)) {
    setObjectName("tooltip");
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_ShowWithoutActivating);
}

QSize Tooltip::sizeHint() const {
    QFontMetricsF metrics(tooltip_font());
    // Padding and shadow count on both sides: text 50 wide needs 50 + 16 + 16 = 82. Rounding up
    // keeps a fractional width from being cut.
    const double w = metrics.horizontalAdvance(text_) + 2 * pad_x + 2 * shadow_margin;
    const double h = metrics.height() + 2 * pad_y + 2 * shadow_margin;
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

Tooltip* Tooltip::shown() { return on_screen.data(); }

void Tooltip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(shadow_margin, shadow_margin, -shadow_margin, -shadow_margin);
    // A soft shadow that falls slightly downwards.
    for (int i = 1; i <= 4; ++i) {
        // The largest outline, i = 4, reaches 4 pixels past the sides, 2 above and 6 below, within
        // the margin of 8. The faint layers overlap, so the shadow is darkest next to the box.
        QPainterPath shadow;
        shadow.addRoundedRect(box.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
        p.fillPath(shadow, QColor(0, 0, 0, 12));
    }
    QPainterPath path;
    path.addRoundedRect(box, radius, radius);
    p.fillPath(path, QColor::fromRgba(box_color));
    p.setFont(tooltip_font());
    p.setPen(Qt::white);
    p.drawText(box.adjusted(pad_x, pad_y, -pad_x, -pad_y), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

void tooltip(QWidget* target, QString text) {
    if (Hook* hook = hook_of(target)) {
        hook->set_text(std::move(text));
        return;
    }
    new Hook(target, std::move(text));
}

void clear_tooltip(QWidget* target) {
    // Destroying the hook also removes its event filter and its name, so a later tooltip() call
    // installs a new one.
    if (Hook* hook = hook_of(target)) delete hook;
}

}  // namespace pimo::theme
