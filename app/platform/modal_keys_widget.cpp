#include "app/platform/modal_keys_widget.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

namespace pimo::platform {
namespace {

// Watches the blocked window; a child of the box, so it goes with it.
class KeysHolder final : public QObject {
public:
    KeysHolder(QWidget& box, QWidget& window) : QObject(&box), box_(&box) { window.installEventFilter(this); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() != QEvent::WindowActivate || !box_->isVisible()) return false;
        // Queued: the window manager finishes its activation first, and the box's
        // own comes after it rather than inside it.
        QTimer::singleShot(0, box_, [box = QPointer<QWidget>(box_)] {
            if (box && box->isVisible()) box->activateWindow();
        });
        return false;
    }

private:
    QWidget* box_;
};

}  // namespace

void hold_keys_over(QWidget& box, QWidget& window) { new KeysHolder(box, window); }

}  // namespace pimo::platform
