/*
 * Measures, paints and handles clicks for the chrome's buttons. Chained setters fill a `Button`,
 * and `ButtonView::set` stores it and calls `apply` when its look differs, which pushes cursor,
 * tooltip and size limits to the widget. `sizeHint` and `paintEvent` both go through `items_of`
 * and `content_size`, so the space asked for and the space drawn in come from the same figures.
 * `ClickArea` turns mouse events into a hover flag and a press flag, and calls `clicked` as its
 * last step because the handler may delete the view.
 */
#include "app/kit/button.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/text/fonts.h"
#include "app/kit/icons.h"
#include "app/kit/tooltip.h"

namespace pimo::theme {

namespace {

// The measures of one button size, in logical pixels. `min_width` applies to the whole button,
// padding included, and `icon` is the side of the square box for an icon or a glyph.
struct Form {
    double label_px;
    double padding;
    double gap;
    double min_width;
    double icon;
    double glyph_px;
};

constexpr Form small_form{13, 7, 6, 0, 17, 15};
constexpr Form large_form{11, 6, 4, 52, 26, 22};
constexpr double corner_radius = 3;
constexpr double accent_strip = 3;

const Form& form_of(const Button& b) { return b.is_large() ? large_form : small_form; }

QFont label_font(const Form& f) { return ui_font(f.label_px); }
QFont glyph_font(const Form& f) { return ui_font(f.glyph_px, QFont::DemiBold); }

enum class Part { Icon, Glyph, Label };

struct Item {
    Part part;
    QSizeF size;
};

// The order of the pushes is the drawing order: icon, glyph, label, left to right on a small
// button and top to bottom on a large one. A glyph gets the same square box as an icon, whatever
// its character measures.
std::vector<Item> items_of(const Button& b) {
    const Form& f = form_of(b);
    std::vector<Item> items;
    if (b.icon_name()) items.push_back({Part::Icon, {f.icon, f.icon}});
    if (b.glyph_text()) items.push_back({Part::Glyph, {f.icon, f.icon}});
    if (b.label_text()) {
        QFontMetricsF metrics(label_font(f));
        items.push_back({Part::Label, {metrics.horizontalAdvance(*b.label_text()), std::ceil(metrics.height())}});
    }
    return items;
}

// The size of the children laid out along the button's direction, gaps included.
QSizeF content_size(const Button& b, const std::vector<Item>& items) {
    // Along the direction the sizes add up, across it the largest counts. A small button with an
    // icon and a label 40 wide gives 17 + 6 + 40 = 63; a single item has no gap.
    const Form& f = form_of(b);
    double along = 0, across = 0;
    for (const Item& item : items) {
        const double a = b.is_large() ? item.size.height() : item.size.width();
        const double c = b.is_large() ? item.size.width() : item.size.height();
        along += a;
        across = std::max(across, c);
    }
    if (items.size() > 1) along += f.gap * static_cast<double>(items.size() - 1);
    return b.is_large() ? QSizeF(across, along) : QSizeF(along, across);
}

}  // namespace

Button::Button(QString id) : id_(std::move(id)) {}

Button& Button::icon(std::string_view name) {
    icon_ = std::string(name);
    return *this;
}
Button& Button::glyph(QString text) {
    glyph_ = std::move(text);
    return *this;
}
Button& Button::label(QString text) {
    label_ = std::move(text);
    return *this;
}
Button& Button::tooltip(QString text) {
    tooltip_ = std::move(text);
    return *this;
}
Button& Button::color(Color content) {
    color_ = content;
    return *this;
}
Button& Button::height(float px) {
    height_ = px;
    return *this;
}
Button& Button::width(float px) {
    width_ = px;
    return *this;
}
Button& Button::accent(Color strip) {
    accent_ = strip;
    return *this;
}
Button& Button::palette(const Palette& colors) {
    palette_ = colors;
    return *this;
}
Button& Button::on_click(ClickHandler handler) {
    on_click_ = std::move(handler);
    return *this;
}
Button& Button::on_click(std::function<void()> handler) {
    // An empty function must stay empty: wrapped in the lambda it would look callable to
    // `ButtonView::clicked` and throw when called.
    if (!handler) {
        on_click_ = nullptr;
    } else {
        on_click_ = [h = std::move(handler)](const QMouseEvent&) { h(); };
    }
    return *this;
}
Button& Button::selected(bool on) {
    selected_ = on;
    return *this;
}
Button& Button::disabled(bool on) {
    disabled_ = on;
    return *this;
}
Button& Button::large(bool on) {
    large_ = on;
    return *this;
}
Button& Button::full_width(bool on) {
    full_width_ = on;
    return *this;
}

const Button::ClickHandler& Button::click_handler() const {
    // The method returns a reference, so the empty handler needs an object that outlives the call.
    static const ClickHandler none;
    return disabled_ ? none : on_click_;
}

// A new member that affects size, tooltip, cursor or paint has to be added here, or
// `ButtonView::set` will skip `apply` for a change in it.
bool Button::same_look(const Button& other) const {
    return id_ == other.id_ && icon_ == other.icon_ && glyph_ == other.glyph_ && label_ == other.label_ &&
           tooltip_ == other.tooltip_ && color_ == other.color_ && height_ == other.height_ && width_ == other.width_ &&
           accent_ == other.accent_ && palette_ == other.palette_ && selected_ == other.selected_ &&
           disabled_ == other.disabled_ && large_ == other.large_ && full_width_ == other.full_width_;
}

// Looked up on each call, so a button without its own palette takes up a new global theme at its
// next paint.
const Palette& Button::colors() const { return palette_ ? *palette_ : current(); }

Color Button::content_color() const {
    // Disabled wins over a colour set with `color`.
    if (disabled_) return colors().muted;
    return color_.value_or(colors().text);
}

ButtonView::ButtonView(Button button, QWidget* parent) : ClickArea(parent), button_(std::move(button)) {
    apply();
}

void ButtonView::set(Button button) {
    // Compared before the move, which leaves `button` unusable. The new description is stored even
    // when the look is the same, so that its new click handler takes effect.
    const bool same = button.same_look(button_);
    button_ = std::move(button);
    if (!same) apply();
}

void ButtonView::apply() {
    setObjectName(button_.id());
    if (button_.is_disabled()) {
        unsetCursor();
        // A press begun while the button was enabled must not click if the release comes after it
        // was disabled.
        drop_press();
    } else {
        setCursor(Qt::PointingHandCursor);
    }
    if (button_.tooltip_text()) {
        tooltip(this, *button_.tooltip_text());
    } else {
        clear_tooltip(this);
    }
    // The hint already contains the fixed sizes, rounded up to whole pixels, so the limits below
    // agree with it.
    const QSize hint = sizeHint();
    if (button_.fixed_width()) {
        setFixedWidth(hint.width());
    } else {
        // Undoes the limits of an earlier `setFixedWidth`; without this a view that once had a
        // fixed width would keep it. The height below works the same way.
        setMinimumWidth(0);
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
    if (button_.fixed_height()) {
        setFixedHeight(hint.height());
    } else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
    setSizePolicy(button_.is_full_width() ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Tells the parent layout that the hint may have changed; `update` alone would only repaint at
    // the old size.
    updateGeometry();
    update();
}

QSize ButtonView::sizeHint() const {
    const Form& f = form_of(button_);
    const QSizeF content = content_size(button_, items_of(button_));
    // With 63 of content a small button becomes 63 + 2 * 7 = 77 wide. A large one is at least 52
    // wide, but a fixed width replaces the result, minimum included.
    double w = std::max(content.width() + 2 * f.padding, f.min_width);
    // The strip adds to a natural height, while a fixed height includes it and leaves the content
    // 3 pixels less.
    double h = content.height() + (button_.accent_color() ? accent_strip : 0);
    if (button_.fixed_width()) w = *button_.fixed_width();
    if (button_.fixed_height()) h = *button_.fixed_height();
    return QSize(static_cast<int>(std::ceil(w)), static_cast<int>(std::ceil(h)));
}

QSize ButtonView::minimumSizeHint() const { return sizeHint(); }

void ButtonView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Button& b = button_;
    const Palette& colors = b.colors();
    const Form& f = form_of(b);
    const QRectF bounds = rect();

    std::optional<Color> fill;
    // Selection hides the hover and shows on a disabled button too; the hover fill needs an
    // enabled one.
    if (b.is_selected()) {
        fill = colors.selected;
    } else if (!b.is_disabled() && hovered()) {
        fill = colors.hover;
    }
    if (fill) {
        // With an accent strip the fill keeps square corners, so it meets the strip across the
        // full width.
        if (b.accent_color()) {
            p.fillRect(bounds, QColor::fromRgba(*fill));
        } else {
            QPainterPath path;
            path.addRoundedRect(bounds, corner_radius, corner_radius);
            p.fillPath(path, QColor::fromRgba(*fill));
        }
    }
    QRectF area = bounds;
    if (b.accent_color()) {
        p.fillRect(QRectF(bounds.left(), bounds.bottom() - accent_strip, bounds.width(), accent_strip),
                   QColor::fromRgba(*b.accent_color()));
        area.setBottom(bounds.bottom() - accent_strip);
    }
    area.adjust(f.padding, 0, -f.padding, 0);

    const std::vector<Item> items = items_of(b);
    const QSizeF content = content_size(b, items);
    const Color ink = b.content_color();
    p.setClipRect(bounds);
    // The start of the first item. A large button centres its content vertically, even at full
    // width; a small full-width one starts at the left padding. Otherwise the content is centred:
    // at a fixed width of 100 the area is 86, so 63 of content starts at 7 + 23 / 2 = 18.5.
    double along = b.is_large() ? area.top() + (area.height() - content.height()) / 2
                   : b.is_full_width() ? area.left()
                                       : area.left() + (area.width() - content.width()) / 2;
    for (const Item& item : items) {
        QRectF box;
        if (b.is_large()) {
            box = QRectF(area.left() + (area.width() - item.size.width()) / 2, along, item.size.width(),
                         item.size.height());
            along += item.size.height() + f.gap;
        } else {
            box = QRectF(along, area.top() + (area.height() - item.size.height()) / 2, item.size.width(),
                         item.size.height());
            along += item.size.width() + f.gap;
        }
        switch (item.part) {
            case Part::Icon:
                paint_icon(p, box, *b.icon_name(), ink);
                break;
            case Part::Glyph:
                p.setFont(glyph_font(f));
                p.setPen(QColor::fromRgba(ink));
                p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, *b.glyph_text());
                break;
            case Part::Label:
                p.setFont(label_font(f));
                p.setPen(QColor::fromRgba(ink));
                p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, *b.label_text());
                break;
        }
    }
}

void ButtonView::clicked(QMouseEvent& event) {
    // The handler may replace this view's description or delete the view.
    const Button::ClickHandler handler = button_.click_handler();
    if (handler) handler(event);
}

void ClickArea::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    hovered_ = true;
    update();
}

// Leaving also drops the press, so coming back and releasing does not click.
void ClickArea::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    hovered_ = false;
    pressed_ = false;
    update();
}

void ClickArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && clickable()) {
        pressed_ = true;
        event->accept();
        return;
    }
    // The base class ignores the event, which lets it go on to the parent widget.
    QWidget::mousePressEvent(event);
}

void ClickArea::mouseReleaseEvent(QMouseEvent* event) {
    // The position is tested because Qt keeps sending mouse events to the pressed widget while the
    // cursor is outside it.
    const bool click = pressed_ && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint());
    // Cleared before `clicked`, after which the view may be gone. The release of another button
    // ends the press too, without a click.
    pressed_ = false;
    if (!click) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    clicked(*event);
}

}  // namespace pimo::theme
