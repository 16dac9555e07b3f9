#pragma once
// The one button of the window's chrome: title bar, ribbon, tabs, status bar,
// panes, dialogs. A `Button` describes a button; its owner rebuilds the
// description from state whenever that changes and hands it to the
// `ButtonView` that draws it.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QString>
#include <QWidget>

#include "app/kit/theme.h"

class QMouseEvent;

namespace pimo::theme {

class Button {
public:
    using ClickHandler = std::function<void(const QMouseEvent&)>;

    // The id becomes the view's object name ("toggle-navigation", "tab-file").
    explicit Button(QString id);

    Button& icon(std::string_view name);
    Button& glyph(QString text);
    Button& label(QString text);
    Button& tooltip(QString text);
    Button& color(Color content);
    Button& height(float px);
    Button& width(float px);
    Button& accent(Color strip);
    Button& palette(const Palette& colors);
    Button& on_click(ClickHandler handler);
    Button& on_click(std::function<void()> handler);
    Button& selected(bool on = true);
    Button& disabled(bool on = true);
    Button& large(bool on = true);
    Button& full_width(bool on = true);

    const QString& id() const { return id_; }
    const std::optional<std::string>& icon_name() const { return icon_; }
    const std::optional<QString>& glyph_text() const { return glyph_; }
    const std::optional<QString>& label_text() const { return label_; }
    const std::optional<QString>& tooltip_text() const { return tooltip_; }
    std::optional<float> fixed_height() const { return height_; }
    std::optional<float> fixed_width() const { return width_; }
    std::optional<Color> accent_color() const { return accent_; }
    // A disabled button drops its handler: clicking it does nothing.
    const ClickHandler& click_handler() const;
    bool is_selected() const { return selected_; }
    bool is_disabled() const { return disabled_; }
    bool is_large() const { return large_; }
    bool is_full_width() const { return full_width_; }
    // Whether the two describe the same drawing in the same place: everything but
    // the click handler, which a view rebuilds on every sync.
    bool same_look(const Button& other) const;

    // The colours in force: the button's own palette, else the global one, else
    // the default light palette.
    const Palette& colors() const;
    // The colour of the icon, glyph and label.
    Color content_color() const;

private:
    QString id_;
    std::optional<std::string> icon_;
    std::optional<QString> glyph_;
    std::optional<QString> label_;
    std::optional<QString> tooltip_;
    std::optional<Color> color_;
    std::optional<float> height_;
    std::optional<float> width_;
    std::optional<Color> accent_;
    std::optional<Palette> palette_;
    ClickHandler on_click_;
    bool selected_ = false;
    bool disabled_ = false;
    bool large_ = false;
    bool full_width_ = false;
};

// Draws a `Button` and makes it clickable.
// The one click behaviour of the window's painted controls: a left press
// released inside the control clicks it, and leaving the control drops the
// press. It keeps the hover for painting. The click may change what the control
// shows or delete it, so nothing of the control is touched after it.
class ClickArea : public QWidget {
public:
    using QWidget::QWidget;
    bool hovered() const { return hovered_; }

protected:
    // Whether a left press may start a click now.
    virtual bool clickable() const = 0;
    virtual void clicked(QMouseEvent& event) = 0;
    // A press in progress clicks nothing any more.
    void drop_press() { pressed_ = false; }

    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool hovered_ = false;
    bool pressed_ = false;
};

class ButtonView : public ClickArea {
    Q_OBJECT

public:
    explicit ButtonView(Button button, QWidget* parent = nullptr);

    // Replaces the description; the view resizes and repaints only when what it
    // draws changed.
    void set(Button button);
    const Button& button() const { return button_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool clickable() const override { return !button_.is_disabled(); }
    void clicked(QMouseEvent& event) override;

private:
    void apply();

    Button button_;
};

}  // namespace pimo::theme
