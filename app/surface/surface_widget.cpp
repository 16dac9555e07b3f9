#include "app/surface/surface_widget.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <cmath>

#include "app/editor/editor_view.h"
#include "app/keys/actions.h"
#include "app/keys/keymap.h"
#include "app/surface/backlinks_view.h"
#include "app/surface/canvas_widget.h"
#include "app/surface/overlays.h"
#include "app/timeline/timeline_bar_view.h"

namespace pimo::surface {

namespace {

QColor color_of(model::Color argb) { return QColor::fromRgba(argb); }

// The page whose colours the surface uses: the timeline's shown page, else the selected page.
const model::NotePage* shown_page(const Workbench& workbench) {
    if (workbench.timeline && workbench.timeline->shown) return &*workbench.timeline->shown;
    return workbench.session.selected_page();
}

theme::Sheet sheet_of(const Workbench& workbench) {
    const auto* page = shown_page(workbench);
    return workbench.palette().sheet(page ? page->paper_color : 0xFFFFFFFF);
}

Qt::CursorShape cursor_for(model::DrawingTool tool) {
    switch (tool) {
    case model::DrawingTool::Select: return Qt::ArrowCursor;
    case model::DrawingTool::Type: return Qt::IBeamCursor;
    default: return Qt::CrossCursor;
    }
}

workbench::Point window_point(const QPointF& p) { return {float(p.x()), float(p.y())}; }

// The box around the shared editor: a 1 px accent border on the page colour.
class EditorOverlay final : public QWidget {
public:
    explicit EditorOverlay(QWidget* parent) : QWidget(parent) {
        setObjectName("editor-overlay");
        // A key repaints the note in it, not the page and the window beneath.
        setAttribute(Qt::WA_OpaquePaintEvent);
    }
    model::Color border = 0;
    model::Color background = 0;

protected:
    void paintEvent(QPaintEvent* event) override {
        // A long note's overlay is as tall as the note: a key fills and edges
        // only the band it repaints.
        const QRect dirty = event->rect() & rect();
        QPainter painter(this);
        painter.fillRect(dirty, color_of(background));
        const QRect all = rect();
        const QColor edge = color_of(border);
        for (const QRect& side : {QRect(all.left(), all.top(), all.width(), 1), QRect(all.left(), all.bottom(), all.width(), 1),
                                  QRect(all.left(), all.top() + 1, 1, all.height() - 2),
                                  QRect(all.right(), all.top() + 1, 1, all.height() - 2)}) {
            if (const QRect shown = side & dirty; !shown.isEmpty()) painter.fillRect(shown, edge);
        }
    }
};

}  // namespace

SurfaceWidget::SurfaceWidget(workbench::ViewAccess workbench, BacklinkRows& backlinks, QWidget* parent)
    : QWidget(parent), workbench_(workbench.state), requests_(workbench.surface), live_(&workbench.state) {
    setObjectName("surface");
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Tab stops here, a click does not give the keys by itself: a press gives
    // them only where the workbench's press handler does (never while the
    // timeline shows an old version, whose bar keeps them).
    setFocusPolicy(Qt::TabFocus);
    setMouseTracking(true);
    setMinimumWidth(0);
    keymap::set_context(this, "Surface");

    canvas_ = new CanvasWidget(
        workbench_.surface,
        [this] {
            return Scene{&workbench_.session, &workbench_.surface, workbench_.typing.editing ? &workbench_.typing.editing->target : nullptr,
                         workbench_.timeline ? &*workbench_.timeline : nullptr};
        },
        [this](const model::Rect& bounds) {
            if (live_) requests_.set_surface_bounds(bounds);
        }, this);
    // The surface takes every pointer event itself; the canvas only paints.
    canvas_->setAttribute(Qt::WA_TransparentForMouseEvents);
    backlinks_ = new BacklinksView(workbench, backlinks, this);
    timeline_bar_ = new timeline::TimelineBarView(workbench, this);
    auto* overlay = new EditorOverlay(this);
    overlay_ = overlay;
    editor_view_ = new editor::EditorView(*workbench_.typing.editor, overlay_);
    editor_view_->move(1, 1);
    // A note's editor is as tall as its text: a page is what the surface shows.
    editor_view_->set_page(this);
    overlay_->hide();

    keymap::on_action(this, actions::DeleteSelection, [this] {
        if (live_) requests_.delete_selection();
        return true;
    });
    keymap::on_action(this, actions::EditSelection, [this] {
        if (live_) requests_.edit_selection();
        return true;
    });
    keymap::on_action(this, actions::Deselect, [this] {
        if (live_) requests_.deselect();
        return true;
    });

    connect(&workbench_, &Workbench::changed, this, [this](unsigned areas) {
        if (stroke_move_) {
            canvas_->stroke_changed();
            return;
        }
        // The save status, the update strip and the search show nothing of the
        // page: only the box of a note being typed in may have grown.
        if ((areas & ~(workbench::area::Status | workbench::area::Update | workbench::area::Search)) == 0)
            place_editor();
        else
            sync();
        // A focus asked for before its view stood (the timeline bar of a timeline
        // being opened) is given once the change that shows the view is through.
        if (pending_focus_) {
            if (QWidget* target = focus_target(*pending_focus_)) target->setFocus(Qt::OtherFocusReason);
            pending_focus_.reset();
        }
    });
    connect(&workbench_, &Workbench::focus_requested, this, [this](platform::Focus place) {
        sync();
        pending_focus_.reset();
        if (QWidget* target = focus_target(place))
            target->setFocus(Qt::OtherFocusReason);
        else if (place == platform::Focus::Editor || place == platform::Focus::Timeline)
            pending_focus_ = place;
    });
    sync();
}

SurfaceWidget::~SurfaceWidget() = default;

QWidget* SurfaceWidget::focus_target(platform::Focus place) const {
    switch (place) {
    case platform::Focus::Canvas: return const_cast<SurfaceWidget*>(this);
    case platform::Focus::Editor: return overlay_->isVisible() ? editor_view_ : nullptr;
    case platform::Focus::Timeline: return timeline_bar_->isVisible() ? timeline_bar_ : nullptr;
    default: return nullptr;
    }
}

void SurfaceWidget::sync() {
    setCursor(cursor_for(workbench_.surface.tool));
    canvas_->setGeometry(rect());
    backlinks_->sync();
    timeline_bar_->sync();
    place_editor();
    canvas_->update();
    update();
}

void SurfaceWidget::place_editor() {
    const auto& editing = workbench_.typing.editing;
    std::optional<EditorBox> box;
    if (editing) box = editor_box(workbench_.session.selected_page(), editing->target);
    if (!box) {
        overlay_->hide();
        return;
    }
    const model::Rect r = to_element(box->rect, workbench_.surface);
    auto* overlay = static_cast<EditorOverlay*>(overlay_);
    const theme::Sheet sheet = sheet_of(workbench_);
    const bool recoloured = overlay->border != workbench_.palette().accent || overlay->background != sheet.page;
    overlay->border = workbench_.palette().accent;
    overlay->background = sheet.page;
    int height = int(std::lround(r.height));
    const int width = std::max(int(std::lround(r.width)), 4);
    editor_view_->resize(width - 2, std::max(height - 2, 1));
    if (box->grows) height = std::max(height, editor_view_->sizeHint().height() + 2);
    overlay_->setGeometry(int(std::lround(r.x)), int(std::lround(r.y)), width, height);
    editor_view_->resize(width - 2, height - 2);
    overlay_->show();
    overlay_->raise();
    if (recoloured) overlay_->update();
}

void SurfaceWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), color_of(sheet_of(workbench_).page));
}

void SurfaceWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    canvas_->setGeometry(rect());
    sync();
}

void SurfaceWidget::press(QMouseEvent* event, int clicks) {
    event->accept();
    const workbench::Point at = window_point(event->scenePosition());
    switch (event->button()) {
    case Qt::LeftButton:
        requests_.on_surface_down({{at.x, at.y}, clicks, bool(event->modifiers() & Qt::ControlModifier)});
        break;
    case Qt::MiddleButton:
        requests_.on_surface_middle(at);
        break;
    case Qt::RightButton:
        requests_.on_surface_right(at);
        break;
    default:
        break;
    }
}

void SurfaceWidget::mousePressEvent(QMouseEvent* event) { press(event, 1); }

void SurfaceWidget::mouseDoubleClickEvent(QMouseEvent* event) { press(event, 2); }

void SurfaceWidget::mouseMoveEvent(QMouseEvent* event) {
    const workbench::Point at = window_point(event->scenePosition());
    if (workbench_.surface.gesture == Gesture::Idle) {
        requests_.on_surface_hover(at);
        return;
    }
    stroke_move_ = workbench_.surface.gesture == Gesture::Draw && !workbench_.surface.straightened;
    requests_.on_gesture_move({{at.x, at.y}, bool(event->modifiers() & Qt::ShiftModifier)});
    stroke_move_ = false;
}

void SurfaceWidget::mouseReleaseEvent(QMouseEvent* event) {
    const workbench::Point at = window_point(event->scenePosition());
    requests_.on_gesture_up({{at.x, at.y}});
}

void SurfaceWidget::wheelEvent(QWheelEvent* event) {
    event->accept();
    Wheel wheel;
    if (!event->pixelDelta().isNull()) {
        wheel.delta = {float(event->pixelDelta().x()), float(event->pixelDelta().y())};
    } else {
        // One notch is 120 eighths of a degree and scrolls 3 lines.
        wheel.delta = {float(event->angleDelta().x()) / 40.0f, float(event->angleDelta().y()) / 40.0f};
        wheel.lines = true;
    }
    // A wheel event's scene position is the widget's own position (Qt delivers
    // it so), not the window's: map the widget position to the window instead.
    const QPointF at = mapTo(window(), event->position());
    wheel.position = {float(at.x()), float(at.y())};
    wheel.command = event->modifiers() & Qt::ControlModifier;
    wheel.control = event->modifiers() & Qt::MetaModifier;
    wheel.shift = event->modifiers() & Qt::ShiftModifier;
    requests_.on_surface_scroll(wheel);
}

void SurfaceWidget::leaveEvent(QEvent* event) {
    if (live_) requests_.on_surface_leave();
    QWidget::leaveEvent(event);
}

void SurfaceWidget::keyPressEvent(QKeyEvent* event) {
    // X11 repeats a held key as release and press pairs; only the first press counts.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        requests_.on_space(true);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void SurfaceWidget::keyReleaseEvent(QKeyEvent* event) {
    // Also reached from the editor overlay, whose unhandled releases come up here.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        requests_.on_space(false);
        event->accept();
        return;
    }
    QWidget::keyReleaseEvent(event);
}

void SurfaceWidget::focusOutEvent(QFocusEvent* event) {
    if (live_) requests_.canvas_focus_lost();
    QWidget::focusOutEvent(event);
}

}  // namespace pimo::surface
