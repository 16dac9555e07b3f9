#include "app/platform/backing_store_widget.h"

#include <QBackingStore>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace pimo::platform {

namespace {

// Whether the window's pixels reach the screen through X's shared memory, where
// a paint waits for the pixels last handed over.
bool on_x(const QWidget& window) {
    static const bool xcb = QGuiApplication::platformName() == QLatin1String("xcb");
    if (!xcb) return false;
    // A see-through window's paint clears what it covers first: never start one
    // that does not draw.
    if (window.testAttribute(Qt::WA_TranslucentBackground)) return false;
    const QWindow* handle = window.windowHandle();
    return handle && handle->isExposed() && !handle->format().hasAlpha();
}

}  // namespace

void release_shown_pixels(QWidget& widget, const QRect& painted) {
    QWidget* window = widget.window();
    if (!window || painted.isEmpty() || !on_x(*window)) return;
    // One pixel the paint drew, in the window: the client's copy of it is
    // current (it was just painted), so starting and ending a paint there,
    // without drawing, changes no pixel. It overlaps what was handed over, which
    // is what makes the backing store wait for the server now.
    const QRect pixel(widget.mapTo(window, painted.topLeft()), QSize(1, 1));
    // After the paint's flush has run, not inside it.
    QTimer::singleShot(0, window, [window = QPointer<QWidget>(window), pixel] {
        if (!window || !on_x(*window)) return;
        QBackingStore* store = window->backingStore();
        if (!store || !store->handle() || !QRect(QPoint(), store->size()).contains(pixel)) return;
        store->beginPaint(QRegion(pixel));
        store->endPaint();
    });
}

}  // namespace pimo::platform
