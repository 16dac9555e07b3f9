#pragma once
// Two rules of a window manager the offscreen platform lacks: a window shown
// with Qt::WA_ShowWithoutActivating leaves the active window as it was (X11
// window managers read it from the window's zero user time), and a popup (a
// menu) is never activated at all (Qt grabs the keyboard for it instead). The
// offscreen platform activates every window it shows, so while this filter is
// installed on the application it hands the activation a show brought back to
// the window it came from. A later activation, such as a test giving the window
// the focus as a click would, stands.

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace pimo::fakes {

class WindowManager final : public QObject {
public:
    WindowManager() { qApp->installEventFilter(this); }
    ~WindowManager() override { qApp->removeEventFilter(this); }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        std::erase_if(shown_, [](const QPointer<QWidget>& shown) { return !shown; });
        const auto it = std::ranges::find(shown_, widget, &QPointer<QWidget>::data);
        switch (event->type()) {
            case QEvent::Show:
                if (widget->testAttribute(Qt::WA_ShowWithoutActivating) && it == shown_.end())
                    shown_.emplace_back(widget);
                break;
            case QEvent::WindowActivate:
                if (widget->windowType() == Qt::Popup) {
                    if (active_ && active_ != widget) active_->activateWindow();
                } else if (it == shown_.end()) {
                    active_ = widget;
                } else {
                    shown_.erase(it);
                    if (active_ && active_ != widget) active_->activateWindow();
                }
                break;
            case QEvent::Hide:
                if (it != shown_.end()) shown_.erase(it);
                break;
            default: break;
        }
        return false;
    }

private:
    // Windows shown without activating whose show has not been activated yet.
    std::vector<QPointer<QWidget>> shown_;
    // The window activated last by anything but a show.
    QPointer<QWidget> active_;
};

}  // namespace pimo::fakes
