#include "app/platform/modal_keys_widget.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <vector>

namespace pimo::platform {
namespace {

// Watches a blocked window and the boxes over it, one for the window: with a
// watcher of its own each box would take the activation back in turn, and the
// one that came last would win, whichever that was. A child of the window, so it
// goes with it.
class KeysHolder final : public QObject {
public:
    static KeysHolder& of(QWidget& window) {
        for (QObject* child : window.children())
            if (auto* holder = dynamic_cast<KeysHolder*>(child)) return *holder;
        return *new KeysHolder(window);
    }

    void hold(QWidget& box) {
        boxes_.emplace_back(&box);
        box.installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != window_) {
            // A kept box shown again is the newest once more.
            if (event->type() == QEvent::Show) shown_last(watched);
            return false;
        }
        if (event->type() != QEvent::WindowActivate || !newest()) return false;
        // Queued: the window manager finishes its activation first, and the box's
        // own comes after it rather than inside it. The newest is the one shown
        // by then.
        QTimer::singleShot(0, this, [this] {
            if (QWidget* box = newest()) box->activateWindow();
        });
        return false;
    }

private:
    explicit KeysHolder(QWidget& window) : QObject(&window), window_(&window) { window.installEventFilter(this); }

    void shown_last(QObject* box) {
        const auto found = std::ranges::find(boxes_, box, &QPointer<QWidget>::data);
        if (found != boxes_.end()) std::rotate(found, found + 1, boxes_.end());
    }

    // The box shown last of those still shown, if any.
    QWidget* newest() {
        std::erase_if(boxes_, [](const QPointer<QWidget>& box) { return !box; });
        for (auto box = boxes_.rbegin(); box != boxes_.rend(); ++box)
            if ((*box)->isVisible()) return box->data();
        return nullptr;
    }

    QWidget* window_;
    // In the order they were last shown.
    std::vector<QPointer<QWidget>> boxes_;
};

}  // namespace

void hold_keys_over(QWidget& box, QWidget& window) { KeysHolder::of(window).hold(box); }

}  // namespace pimo::platform
