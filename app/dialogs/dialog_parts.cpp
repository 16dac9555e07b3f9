/*
 * Paints the dialogs' small widgets by hand and measures them for the layouts around them. The
 * themed ones look up the workbench's palette in each paint, and the font row also reads the
 * current choice from the open modal there, so a repaint is enough to show a change. Pressable
 * turns press and release into one call of clicked and repaints on hover, while its subclasses add
 * only size and looks. Measuring and painting are separate methods that must use the same font,
 * padding and wrapping, or text is cut off or badly spaced.
 */
#include "app/dialogs/dialog_parts.h"

#include <QChildEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/editor/editor_view.h"
#include "app/kit/tooltip.h"
#include "app/text/fonts.h"

namespace pimo::dialogs {

namespace {

// Swatches hold no workbench and so can't ask for a palette; their outline is the same in each
// theme.
constexpr model::Color kSwatchBorder = 0xFFB8B8B8;
constexpr int kAcceptPadding = 14;

QString text_of(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

// fromRgba() keeps the alpha byte, which the QColor constructor taking a QRgb would ignore.
QColor color_of(model::Color argb) { return QColor::fromRgba(argb); }

// Saves and restores the painter, so the caller's pen, brush and hints survive. The empty brush
// leaves the contents under the frame visible.
void paint_list_frame(QPainter& painter, QRect rect, const theme::Palette& palette) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color_of(palette.border), 1));
    // A 1 px line is centred on its path, so moving the path in by half a pixel makes it fill the
    // outermost pixels exactly rather than blur over two.
    painter.drawRoundedRect(QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.restore();
}

// --- TextLine ------------------------------------------------------------------

TextLine::TextLine(const workbench::Workbench& workbench, QString text, double pixel_size, Ink ink, int weight,
                   QWidget* parent)
    : QWidget(parent), workbench_(workbench), text_(std::move(text)), font_(theme::ui_font(pixel_size, weight)),
      ink_(ink) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The size of the text on one unwrapped line; once the width is known, heightForWidth() gives the
// real height.
QSize TextLine::sizeHint() const {
    const QFontMetrics metrics(font_);
    return {metrics.horizontalAdvance(text_), metrics.height()};
}

int TextLine::heightForWidth(int width) const {
    const QFontMetrics metrics(font_);
    // The very tall box lets the text wrap into as many lines as it needs, and a width of at least
    // 1 keeps the box valid. The wrap flag must match the one in paintEvent(), or the drawn lines
    // won't fit the measured height.
    return metrics.boundingRect(QRect(0, 0, std::max(width, 1), 100000), Qt::TextWordWrap, text_).height();
}

void TextLine::paintEvent(QPaintEvent*) {
    const auto& palette = workbench_.palette();
    QPainter painter(this);
    painter.setFont(font_);
    painter.setPen(color_of(ink_ == Ink::Text ? palette.text : palette.muted));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, text_);
}

// --- FieldFrame ----------------------------------------------------------------

FieldFrame::FieldFrame(const workbench::Workbench& workbench, editor::Editor& field, QWidget* parent)
    : QWidget(parent), workbench_(workbench), view_(new editor::EditorView(field, this)) {
    // The view is a child of this frame and goes with it, but the editor is held by the caller. No
    // layout is involved: resizeEvent() places the view.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(30);
}

// The inset of one pixel keeps the view from covering the border painted by the frame.
void FieldFrame::resizeEvent(QResizeEvent*) { view_->setGeometry(rect().adjusted(1, 1, -1, -1)); }

void FieldFrame::paintEvent(QPaintEvent*) {
    const auto& palette = workbench_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_of(palette.border), 1));
    painter.setBrush(color_of(palette.background));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
}

// --- Pressable -----------------------------------------------------------------

void Pressable::mousePressEvent(QMouseEvent* event) {
    // Pressing another button clears the flag, so only a left press can begin a click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void Pressable::mouseReleaseEvent(QMouseEvent* event) {
    // Qt sends the release to the widget that took the press, even outside it, so the position is
    // checked: sliding off before letting go cancels the click.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // The handler may end this widget's dialog; the widget then goes later.
    if (!click || !clicked) return;
    // Calls a copy, so the running function stays alive even if the handler replaces clicked. No
    // member is touched after the call.
    const auto handler = clicked;
    handler();
}

bool Pressable::event(QEvent* event) {
    // WA_Hover makes Qt send these events; the repaint lets subclasses read hovered() afresh.
    if (event->type() == QEvent::HoverEnter || event->type() == QEvent::HoverLeave) update();
    return QWidget::event(event);
}

// --- Swatch --------------------------------------------------------------------

Swatch::Swatch(model::Color color, QWidget* parent) : Pressable(parent), color_(color) {
    setFixedSize(26, 26);
    theme::tooltip(this, QString::fromStdString(color_text(color)));
}

void Swatch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_of(kSwatchBorder), 1));
    painter.setBrush(color_of(color_));
    // A circle 25 px across plus its 1 px outline fills the 26 px square exactly.
    painter.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
}

// --- FontRow -------------------------------------------------------------------

FontRow::FontRow(const workbench::Workbench& workbench, std::size_t index, QWidget* parent)
    : Pressable(parent), workbench_(workbench), index_(index),
      font_(theme::make_font(theme::font_family(font_families[index].family), 14)) {
    // The index is used unchecked here and in paintEvent(), so it must lie inside font_families.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The row's own font is the one its label is drawn in.
    setFont(font_);
    setFixedHeight(sizeHint().height());
}

// The 10 px are the 5 above and 5 below that paintEvent() takes off again around the label.
QSize FontRow::sizeHint() const { return {200, QFontMetrics(font_).height() + 10}; }

void FontRow::paintEvent(QPaintEvent*) {
    const auto& palette = workbench_.palette();
    const auto* font = workbench_.overlays.modal ? workbench_.overlays.modal->kind.get_if<Kind::Font>() : nullptr;
    QPainter painter(this);
    // The chosen family is looked up in the open modal at each paint and wins over the hover
    // colour. Without an open font dialog no row counts as chosen.
    if (font && font->family == index_)
        painter.fillRect(rect(), color_of(palette.selected));
    else if (hovered())
        painter.fillRect(rect(), color_of(palette.hover));
    painter.setFont(font_);
    painter.setPen(color_of(palette.text));
    painter.drawText(rect().adjusted(10, 5, -10, -5), Qt::AlignLeft | Qt::AlignVCenter,
                     text_of(font_families[index_].label));
}

// --- AcceptButton --------------------------------------------------------------

AcceptButton::AcceptButton(const workbench::Workbench& workbench, QString label, QWidget* parent)
    : Pressable(parent), workbench_(workbench), label_(std::move(label)) {
    setObjectName("modal-accept");
    setFixedHeight(30);
}

QSize AcceptButton::sizeHint() const {
    // Measures in the same 13 px font that paintEvent() draws with; a label 50 px wide gives a
    // button of 50 + 28 = 78.
    return {QFontMetrics(theme::ui_font(13)).horizontalAdvance(label_) + 2 * kAcceptPadding, 30};
}

void AcceptButton::paintEvent(QPaintEvent*) {
    const auto& palette = workbench_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_of(hovered() ? palette.accent_hover : palette.accent));
    painter.drawRoundedRect(QRectF(rect()), 4, 4);
    painter.setFont(theme::ui_font(13));
    painter.setPen(color_of(palette.on_accent));
    painter.drawText(rect(), Qt::AlignCenter, label_);
}

// --- FlowRow -------------------------------------------------------------------

FlowRow::FlowRow(int gap, QWidget* parent) : QWidget(parent), gap_(gap) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// Measuring and moving share this one walk, so the reported height fits the placement. With a gap
// of 8 and a width of 400, three children of 150 x 30 start at x = 0 and 158, then the third would
// end at 466 and wraps to y = 38, for a height of 68.
int FlowRow::place(int width, bool move) const {
    int x = 0, y = 0, line = 0;
    // Follows Qt's child list, so children stand in the order they were added unless they are
    // raised or lowered.
    for (QObject* object : children()) {
        auto* child = qobject_cast<QWidget*>(object);
        // isHidden() rather than !isVisible() lets the row be measured before it is on screen,
        // when none of its children is visible yet.
        if (!child || child->isHidden()) continue;
        const QSize size = child->sizeHint();
        // A child wider than the whole row stays on its line when it is the first there; wrapping
        // it would only leave an empty line above.
        if (x > 0 && x + size.width() > width) {
            x = 0;
            y += line + gap_;
            line = 0;
        }
        if (move) child->setGeometry(x, y, size.width(), size.height());
        x += size.width() + gap_;
        line = std::max(line, size.height());
    }
    return y + line;
}

QSize FlowRow::sizeHint() const { return {400, place(400, false)}; }

int FlowRow::heightForWidth(int width) const { return place(width, false); }

void FlowRow::resizeEvent(QResizeEvent*) { place(width(), true); }

// updateGeometry() only asks the parent layout to measure again. If the row's own size stays the
// same, no resize event follows, so the children are placed here directly.
void FlowRow::relayout() {
    updateGeometry();
    place(width(), true);
}

void FlowRow::childEvent(QChildEvent* event) {
    QWidget::childEvent(event);
    // Only the size is announced, and nothing is placed: Qt sends the added event while the child
    // may still be under construction, before its own sizeHint() can answer.
    if (event->added() || event->removed()) updateGeometry();
}

}  // namespace pimo::dialogs
