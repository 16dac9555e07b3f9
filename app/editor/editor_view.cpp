#include "app/editor/editor_view.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleHints>

#include <algorithm>
#include <cmath>
#include <limits>

#include "app/editor/editor_actions.h"
#include "app/keys/keymap.h"
#include "app/kit/theme.h"
#include "app/platform/backing_store_widget.h"

namespace pimo::editor {

namespace {

// The caret colour when no palette is installed.
constexpr model::Color fallback_caret = 0xFF803AB3;

QColor color_of(model::Color argb) { return QColor::fromRgba(argb); }

bool is_multi_line(EditorMode mode) { return mode != EditorMode::Title && mode != EditorMode::Field; }

// Typed text without control characters (Enter, Tab, Escape and Backspace arrive
// as text too, and are actions, not text).
QString printable(const QString& text) {
    QString kept;
    kept.reserve(text.size());
    for (const QChar c : text) {
        if (c.category() != QChar::Other_Control) kept.append(c);
    }
    return kept;
}

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

struct EditorView::Frame {
    layout::TextLayout layout;
    std::vector<layout::PlacedLine> answers;
    std::vector<QRectF> selection;  // view coordinates
    std::optional<layout::ShapedLine> placeholder;
    QPointF placeholder_origin;
    std::optional<QRectF> caret;
    QPointF origin;  // of the layout, view coordinates
};

EditorView::EditorView(Editor& editor, QWidget* parent) : QWidget(parent), editor_(&editor) {
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setCursor(Qt::IBeamCursor);
    keymap::set_context(this, key_context);
    bind_actions(this, editor);
    connect(&editor, &Editor::notified, this, &EditorView::on_notified);
    connect(&editor, &Editor::focus_step_requested, this, [this](bool backwards) { focusNextPrevChild(!backwards); });
    on_notified();
}

QPointF EditorView::to_window(QPointF local) const { return mapTo(window(), local); }

std::optional<layout::TextLayout> EditorView::kept_layout(float width) const {
    if (!editor_ || editor_->layout_width() != width) return std::nullopt;
    return editor_->text_layout();
}

std::optional<int> EditorView::grown_height() const {
    if (!editor_) return std::nullopt;
    const EditorLook& look = editor_->look();
    const float width = look.width.value_or(400.0f);
    std::optional<layout::TextLayout> laid = kept_layout(width);
    if (!laid && !look.wrap) laid = editor_->lay_out_line(width, width * (look.zoom > 0.0f ? look.zoom : 1.0f)).layout;
    if (!laid) laid = layout::layout(editor_->layout_params(width));
    return static_cast<int>(std::ceil(laid->height()));
}

QSize EditorView::sizeHint() const {
    if (!editor_) return QWidget::sizeHint();
    const EditorLook& look = editor_->look();
    const int width = look.width ? static_cast<int>(std::ceil(*look.width * look.zoom)) : 400;
    return {width, grown_height().value_or(0)};
}

void EditorView::on_notified() {
    if (!editor_) return;
    if (editor_->look().grow) {
        const int height = grown_height().value_or(0);
        if (minimumHeight() != height || maximumHeight() != height) setFixedHeight(height);
    }
    repaint_changes();
    const bool marked = editor_->marked().has_value();
    if (hasFocus()) {
        // Text loaded or undone under a composition ends it for the input method too.
        if (had_marked_ && !marked && !in_input_method_event_) QGuiApplication::inputMethod()->reset();
        QGuiApplication::inputMethod()->update(Qt::ImQueryInput);
    }
    had_marked_ = marked;
}

// Painting ------------------------------------------------------------------------------------

namespace {

// The caret's box in view coordinates: at the head, two pixels wide, as tall as its line.
QRectF caret_box(const layout::TextLayout& layout, std::size_t head, QPointF origin) {
    const layout::Lines lines = layout.lines();
    if (lines.empty()) return QRectF(origin.x(), origin.y(), 2.0, 16.0);
    const std::size_t row = layout.line_at(head);
    const layout::Line line = lines[row];
    return QRectF(origin.x() + layout.x_in_line(line, head), origin.y() + line.y, 2.0, line.height);
}

}  // namespace

void EditorView::repaint_changes() {
    const Editor& editor = *editor_;
    const EditorLook& look = editor.look();
    const bool plain = look.wrap && editor.selection().empty() && (!editor.text().empty() || editor.placeholder().empty());
    const float zoom = look.zoom > 0.0f ? look.zoom : 1.0f;
    // The change's layout only when it is at hand (a growing look, or an owner
    // that asked for the view's size, has laid it out): else the paint lays it
    // out, once for all the changes before it, and paints the whole view.
    const layout::TextLayout* now = editor.current_layout();
    if (!shown_ || !plain || !now || shown_->origin != QPointF(-editor.scroll_x(), 0.0) ||
        editor.layout_width() != look.width.value_or(static_cast<float>(width()) / zoom)) {
        update();
        return;
    }
    const std::optional<layout::Band> band = layout::changed_band(shown_->layout, *now);
    if (!band) {
        update();
        return;
    }
    QRectF changed = shown_->caret.united(caret_box(*now, editor.head(), shown_->origin));
    if (!band->empty()) {
        float bottom = band->bottom;
        if (editor.mode() == EditorMode::Note) {
            // A calculation's answer stands after the end of its line, which may
            // lie in a paragraph further on than the change (after a lone CR).
            const std::string& text = editor.text();
            // Within the last line that differs: the band's bottom edge lies a
            // reach below it, on a line that did not change.
            const float last_line = std::max(band->top + band->reach, band->bottom - band->reach - 1.0f);
            const std::size_t changed_end = now->offset_at(std::numeric_limits<float>::infinity(), last_line);
            const std::size_t line_feed = std::min(text.find('\n', changed_end), text.size());
            const layout::Line holding = now->lines()[now->line_at(line_feed)];
            bottom = std::max(bottom, holding.y + 2 * holding.height);
        }
        changed |= QRectF(0.0, band->top, width(), bottom - band->top).translated(shown_->origin);
    }
    update(changed.toAlignedRect().adjusted(-1, -1, 1, 1));
}

EditorView::Frame EditorView::prepare(const QRect& dirty) {
    Editor& editor = *editor_;
    const EditorLook& look = editor.look();
    const float zoom = look.zoom > 0.0f ? look.zoom : 1.0f;
    const float layout_width = look.width.value_or(static_cast<float>(width()) / zoom);

    Frame frame;
    // A one-line look lays out the stretch of its text around what shows,
    // scrolled sideways (see `Editor::lay_out_line`); the offsets below count
    // from the stretch's start.
    float scroll = 0.0f;
    std::optional<Range> line;
    if (!look.wrap) {
        Editor::LineView shown = editor.lay_out_line(layout_width, static_cast<float>(width()));
        frame.layout = std::move(shown.layout);
        scroll = shown.scroll;
        line = Range{shown.from, shown.to};
    } else {
        std::optional<layout::TextLayout> kept = kept_layout(layout_width);
        frame.layout = kept ? std::move(*kept) : layout::layout(editor.layout_params(layout_width));
    }
    // Only the answers of the lines being painted (the layout's origin is at the
    // view's top). A note is laid out whole, never as a stretch.
    if (editor.mode() == EditorMode::Note) {
        frame.answers = frame.layout.answers(editor.layout_params(layout_width), static_cast<float>(dirty.top()),
                                             static_cast<float>(dirty.bottom() + 1));
    }
    const std::size_t from = line ? line->start : 0;
    const std::size_t to = line ? line->end : editor.text().size();
    const auto in_layout = [&](std::size_t offset) { return std::clamp(offset, from, to) - from; };

    const layout::Lines lines = frame.layout.lines();
    const QRectF caret = caret_box(frame.layout, in_layout(editor.head()), {});
    frame.origin = QPointF(-scroll, 0.0);

    const Range selection = editor.selection();
    if (!selection.empty()) {
        // Only the lines being painted: a selection inside a run of the other
        // direction costs a look at each character's glyphs.
        const float top = static_cast<float>(dirty.top() - frame.origin.y());
        const float bottom = static_cast<float>(dirty.bottom() + 1 - frame.origin.y());
        for (const QRectF& rect : frame.layout.selection_rects(in_layout(selection.start), in_layout(selection.end),
                                                               to - from, top, bottom)) {
            frame.selection.push_back(rect.translated(frame.origin));
        }
    } else {
        frame.caret = caret.translated(frame.origin);
    }

    if (editor.text().empty() && !editor.placeholder().empty() && !lines.empty()) {
        model::TextFormat format = look.format;
        format.color = look.placeholder_color;
        frame.placeholder = layout::shape(editor.placeholder(), format, std::nullopt, zoom);
        frame.placeholder_origin = QPointF(frame.origin.x() + lines.front().x,
                                           frame.origin.y() + lines.front().baseline - frame.placeholder->ascent());
    }

    if (look.wrap && frame.caret && !frame.placeholder) {
        shown_ = Shown{frame.layout, *frame.caret, frame.origin};
    } else {
        shown_.reset();
    }
    editor.set_view_state(frame.layout, layout_width, to_window(frame.origin), scroll, line, static_cast<float>(width()));
    return frame;
}

void EditorView::paintEvent(QPaintEvent* event) {
    if (!editor_) return;
    const Frame frame = prepare(event->rect());

    const theme::Palette* palette = theme::global();
    const QColor caret_color = color_of(palette ? palette->accent : fallback_caret);
    const bool focused = hasFocus();

    QPainter painter(this);
    // Only what the paint asks for: an editor as tall as a long note paints the
    // part of it that shows, not every line of the note.
    painter.setClipRect(event->rect() & rect());
    QColor selection_color = caret_color;
    if (focused) {
        selection_color.setAlphaF(caret_color.alphaF() * 0.28f);
    } else {
        selection_color = QColor(0x88, 0x88, 0x88);
        selection_color.setAlphaF(0.2f);
    }
    for (const QRectF& rect : frame.selection) painter.fillRect(rect, selection_color);
    if (frame.placeholder) frame.placeholder->paint(painter, frame.placeholder_origin);
    frame.layout.paint(painter, frame.origin);
    for (const layout::PlacedLine& answer : frame.answers) answer.shaped.paint(painter, frame.origin + answer.point);
    if (focused && frame.caret) painter.fillRect(*frame.caret, caret_color);
    // The next key repaints these pixels again: have them released now, while
    // the user is between keys, rather than then.
    if (focused) platform::release_shown_pixels(*this, event->rect() & rect());
}

// Keys ----------------------------------------------------------------------------------------

bool EditorView::event(QEvent* event) {
    // Tab and Shift-Tab are the editor's, not the focus chain's, even where no key
    // map turned them into actions first.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool plain = !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        if (plain && (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab)) {
            const bool backwards = key->key() == Qt::Key_Backtab || key->modifiers().testFlag(Qt::ShiftModifier);
            keymap::dispatch(this, backwards ? "editor::Outdent" : "editor::Indent");
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void EditorView::keyPressEvent(QKeyEvent* event) {
    const bool paging = event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown;
    if (paging && editor_ && !editor_->completion_open() &&
        !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))) {
        move_by_page(event->key() == Qt::Key_PageUp, event->modifiers().testFlag(Qt::ShiftModifier));
        event->accept();
        return;
    }
    // Keys bound to actions never get here; what is left is typing.
    if (!editor_ || event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier)) {
        event->ignore();
        return;
    }
    const QString text = printable(event->text());
    if (text.isEmpty()) {
        event->ignore();
        return;
    }
    editor_->replace_text_in_range(std::nullopt, utf8(text), event->timestamp());
    event->accept();
}

void EditorView::move_by_page(bool up, bool extend) {
    const QWidget* area = page_ ? page_.data() : parentWidget() ? parentWidget() : this;
    const std::optional<QRectF> caret = editor_->caret_bounds();
    const qreal line = caret ? caret->height() : 0.0;
    editor_->move_by_page(up, extend, float(std::max<qreal>(1.0, area->height() - line)));
}

// Pointer -------------------------------------------------------------------------------------

int EditorView::count_click(const QMouseEvent& event) {
    const QPointF position = event.position();
    const bool near = (position - last_press_position_).manhattanLength() <= QApplication::startDragDistance();
    const auto interval = static_cast<ulong>(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    clicks_ = clicks_ > 0 && near && event.timestamp() - last_press_time_ <= interval ? clicks_ + 1 : 1;
    last_press_time_ = event.timestamp();
    last_press_position_ = position;
    return clicks_;
}

void EditorView::press(QMouseEvent* event) {
    if (!editor_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A click ends a composition with what it has so far.
    if (editor_->marked()) QGuiApplication::inputMethod()->commit();
    setFocus(Qt::MouseFocusReason);
    const int clicks = count_click(*event);
    const PointerModifiers modifiers{event->modifiers().testFlag(Qt::ShiftModifier),
                                     event->modifiers().testFlag(Qt::ControlModifier)};
    editor_->on_mouse_down(to_window(event->position()), clicks, modifiers);
    event->accept();
}

void EditorView::mousePressEvent(QMouseEvent* event) { press(event); }

void EditorView::mouseDoubleClickEvent(QMouseEvent* event) { press(event); }

void EditorView::mouseMoveEvent(QMouseEvent* event) {
    if (!editor_) return;
    editor_->on_mouse_move(to_window(event->position()), event->buttons().testFlag(Qt::LeftButton));
    event->accept();
}

void EditorView::mouseReleaseEvent(QMouseEvent* event) {
    if (!editor_ || event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    editor_->on_mouse_up();
    event->accept();
}

void EditorView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // Tabbing into a dialog field selects its text, as a dialog opens with its
    // field selected: typing replaces what is there.
    const bool tabbed = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    if (editor_ && tabbed && editor_->mode() == EditorMode::Field) editor_->select_all();
    update();
}

void EditorView::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Leaving ends a composition: what was composed stays as typed.
    if (editor_ && editor_->marked()) {
        editor_->unmark_text();
        had_marked_ = false;
    }
    update();
}

// Input method --------------------------------------------------------------------------------

void EditorView::inputMethodEvent(QInputMethodEvent* event) {
    if (!editor_) return;
    Editor& editor = *editor_;
    in_input_method_event_ = true;

    const QString commit = event->commitString();
    const QString preedit = event->preeditString();
    const bool replaces = event->replacementLength() > 0 || event->replacementStart() != 0;
    if (!commit.isEmpty() || event->replacementLength() > 0) {
        std::optional<Editor::TextRange16> range;
        if (replaces) {
            // The input method counts from the caret of the text without the
            // composition, so the composition goes first.
            if (editor.marked()) editor.replace_and_mark_text_in_range(std::nullopt, {}, std::nullopt);
            const auto caret = static_cast<long long>(editor.selected_text_range().start);
            const long long start = std::max(0LL, caret + event->replacementStart());
            const long long end = std::max(start, start + event->replacementLength());
            range = Editor::TextRange16{static_cast<std::size_t>(start), static_cast<std::size_t>(end)};
        }
        editor.replace_text_in_range(range, utf8(commit));
    }

    if (!preedit.isEmpty()) {
        std::optional<Editor::TextRange16> selected;
        for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
            if (attribute.type == QInputMethodEvent::Cursor) {
                const auto at = static_cast<std::size_t>(std::clamp(attribute.start, 0, int(preedit.size())));
                selected = Editor::TextRange16{at, at};
            }
        }
        editor.replace_and_mark_text_in_range(std::nullopt, utf8(preedit), selected);
    } else if (editor.marked()) {
        // The composition was cancelled, or it ended in the commit above.
        editor.replace_and_mark_text_in_range(std::nullopt, {}, std::nullopt);
    }

    in_input_method_event_ = false;
    had_marked_ = editor.marked().has_value();
    event->accept();
}

QVariant EditorView::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (!editor_) return QWidget::inputMethodQuery(query);
    const Editor& editor = *editor_;
    const std::string& text = editor.text();

    // The input method sees the logical line around the caret, without the text
    // being composed, as if the composition were not in the text yet.
    const std::optional<Range> marked = editor.marked();
    const std::size_t caret = marked ? marked->start : editor.head();
    const std::size_t from = line_start(text, caret);
    const std::size_t to = line_end(text, marked ? marked->end : caret);
    std::string surrounding = text.substr(from, to - from);
    if (marked) surrounding.erase(marked->start - from, marked->length());
    const auto in_line = [&](std::size_t offset) {
        const std::size_t clamped = std::clamp(offset, from, marked ? marked->start : to);
        return static_cast<int>(byte_to_utf16(surrounding, clamped - from));
    };

    switch (query) {
        case Qt::ImEnabled:
            return true;
        case Qt::ImHints:
            return static_cast<int>(is_multi_line(editor.mode()) ? Qt::ImhMultiLine : Qt::ImhNone);
        case Qt::ImCursorRectangle: {
            // Asked after every key: a caret's bounds need no count of the units before it.
            const std::optional<QRectF> bounds = editor.selection().empty()
                                                     ? editor.caret_bounds()
                                                     : editor.bounds_for_range(editor.selected_text_range());
            if (!bounds) return QRectF(0, 0, 1, 16);
            return QRectF(mapFrom(window(), bounds->topLeft()), bounds->size());
        }
        case Qt::ImAnchorRectangle:
            return inputMethodQuery(Qt::ImCursorRectangle);
        case Qt::ImInputItemClipRectangle:
            return QRectF(rect());
        case Qt::ImFont:
            return font();
        case Qt::ImSurroundingText:
            return QString::fromStdString(surrounding);
        case Qt::ImCursorPosition:
            return in_line(caret);
        case Qt::ImAnchorPosition:
            return in_line(marked ? caret : editor.anchor());
        case Qt::ImAbsolutePosition:
            return static_cast<int>(byte_to_utf16(text, caret));
        case Qt::ImCurrentSelection: {
            const Range selection = editor.selection();
            if (marked) return QString();
            return QString::fromStdString(text.substr(selection.start, selection.length()));
        }
        case Qt::ImTextBeforeCursor:
            return QString::fromStdString(surrounding).left(in_line(caret));
        case Qt::ImTextAfterCursor:
            return QString::fromStdString(surrounding).mid(in_line(caret));
        case Qt::ImMaximumTextLength:
            return QVariant();
        default:
            return QWidget::inputMethodQuery(query);
    }
}

}  // namespace pimo::editor
