/*
 * Implements the painted building blocks of the window's views. The setters store what to show,
 * return early in most cases if nothing changed, and ask Qt for a new layout or a repaint as
 * needed; the paint events then draw from the stored values. Band instead looks up its colours in
 * the workbench's palette at each paint, so a theme change needs only a repaint. Clickable runs
 * handlers that its owner supplies, and the scroll helpers set up areas that let the view beneath
 * show through.
 */
#include "app/window/view_kit.h"

#include <cmath>

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QTextLayout>

#include "app/keys/key_text.h"
#include "app/kit/icons.h"
#include "app/kit/tooltip.h"
#include "app/text/fonts.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

QString keyed_tip(const QString& text, std::string_view action) {
    return text + " (" + QString::fromStdString(keys::text_for(action)) + ")";
}

TextElement::TextElement(QString id, QWidget* parent) : QWidget(parent) {
    setObjectName(id);
    // Mouse events pass through to the parent, so a text laid over a clickable element does not
    // block it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void TextElement::set(QString text, double pixel_size, model::Color color, int weight) {
    const bool resized = text != text_ || pixel_size != pixel_size_ || weight != weight_;
    if (!resized && color == color_) return;
    text_ = std::move(text);
    pixel_size_ = pixel_size;
    color_ = color;
    weight_ = weight;
    // A change of colour alone cannot alter the size, so it skips the layout pass and only
    // repaints.
    if (resized) updateGeometry();
    update();
}

void TextElement::set_alignment(Qt::Alignment alignment) {
    if (alignment == alignment_) return;
    alignment_ = alignment;
    update();
}

void TextElement::set_padding(int left, int right) {
    if (left == padding_left_ && right == padding_right_) return;
    padding_left_ = left;
    padding_right_ = right;
    updateGeometry();
    update();
}

void TextElement::set_wrap(bool wrap) {
    wrap_ = wrap;
    QSizePolicy policy = sizePolicy();
    // Layouts ask for heightForWidth only when the size policy carries this flag.
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
    updateGeometry();
}

QFont TextElement::font() const { return theme::ui_font(pixel_size_, weight_); }

int TextElement::natural_width() const {
    // Rounded up, so that a width fixed to this value still holds the whole text: 41.2 pixels with
    // a left padding of 8 gives 42 + 8 = 50.
    return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + padding_left_ + padding_right_;
}

QSize TextElement::sizeHint() const {
    const QFontMetrics metrics(font());
    return {natural_width(), metrics.height()};
}

int TextElement::heightForWidth(int width) const {
    if (!wrap_) return sizeHint().height();
    const QFontMetrics metrics(font());
    // The padding is taken off first, and at least 1 pixel is kept for widths smaller than the
    // padding. The great height leaves the wrapped text room to grow, so the result is its real
    // height.
    const QRect box = metrics.boundingRect(QRect(0, 0, std::max(1, width - padding_left_ - padding_right_), 100000),
                                           Qt::TextWordWrap | Qt::AlignLeft, text_);
    return box.height();
}

void TextElement::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(qcolor(color_));
    const QRect box = rect().adjusted(padding_left_, 0, -padding_right_, 0);
    if (wrap_) {
        // Wrapped text starts at the top, so vertical centring is removed and the horizontal part
        // kept: AlignCenter becomes AlignHCenter with AlignTop.
        painter.drawText(box, Qt::TextWordWrap | (alignment_ & ~Qt::AlignVCenter) | Qt::AlignTop, text_);
        return;
    }
    const QString shown = painter.fontMetrics().elidedText(text_, Qt::ElideRight, box.width());
    painter.drawText(box, alignment_ | Qt::TextSingleLine, shown);
}

IconElement::IconElement(QString id, QWidget* parent) : QWidget(parent) {
    setObjectName(id);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void IconElement::set(std::string name, model::Color color, int size) {
    const QSize fixed(size, size);
    // The size limits are compared too, because the stored values can match before setFixedSize
    // has ever run: size_ starts at 16.
    if (name == name_ && color == color_ && size == size_ && minimumSize() == fixed && maximumSize() == fixed) return;
    name_ = std::move(name);
    color_ = color;
    size_ = size;
    setFixedSize(fixed);
    update();
}

void IconElement::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box((width() - size_) / 2.0, (height() - size_) / 2.0, size_, size_);
    theme::paint_icon(painter, box, name_, color_);
}

Clickable::Clickable(QString id, QWidget* parent) : ClickArea(parent) {
    setObjectName(id);
    setCursor(Qt::PointingHandCursor);
}

void Clickable::set_tip(const QString& tip) {
    if (tip == tip_) return;
    tip_ = tip;
    if (tip.isEmpty())
        theme::clear_tooltip(this);
    else
        theme::tooltip(this, tip);
}

void Clickable::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton && right_) {
        event->accept();
        // Runs from a copy, as in clicked(), so the handler may replace right_ while it runs.
        const Handler handler = right_;
        handler(*event);
        return;
    }
    ClickArea::mousePressEvent(event);
}

// Needs a handler to be set, since calling an empty std::function throws; clickable() reports
// whether there is one.
void Clickable::clicked(QMouseEvent& event) {
    // The handler may change what this element shows or retire it.
    const Handler handler = click_;
    handler(event);
}

workbench::Point ViewContext::root_point(const QMouseEvent& event) const {
    // Without a root the point stays in global screen coordinates.
    const QPointF at = root ? root->mapFromGlobal(event.globalPosition()) : event.globalPosition();
    return {static_cast<float>(at.x()), static_cast<float>(at.y())};
}

Band::Band(ViewContext& context, Ground ground, Edge edge, QWidget* parent)
    : QWidget(parent), context_(context), ground_(ground), edge_(edge) {
    // It paints all of itself: what lies beneath is not painted when a part of it repaints.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void Band::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto& palette = context_.workbench.palette();
    painter.fillRect(rect(), qcolor(palette.*ground_));
    switch (edge_) {
    case Edge::None: return;
    case Edge::Top: painter.fillRect(QRect(0, 0, width(), 1), qcolor(palette.border)); return;
    // The last pixel column lies inside the widget: at a width of 200 the line is at x = 199.
    case Edge::Right: painter.fillRect(QRect(width() - 1, 0, 1, height()), qcolor(palette.border)); return;
    case Edge::Bottom: painter.fillRect(QRect(0, height() - 1, width(), 1), qcolor(palette.border)); return;
    }
}

QScrollArea* bare_scroll(QWidget* parent, bool resizable) {
    auto* scroll = new QScrollArea(parent);
    scroll->setFocusPolicy(Qt::NoFocus);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(resizable);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

void set_scroll_content(QScrollArea* scroll, QWidget* content) {
    // The scroll area takes ownership of the content and deletes the widget it held before.
    scroll->setWidget(content);
    content->setAutoFillBackground(false);  // setWidget turns it on
}

}  // namespace pimo::window
