#pragma once
// The status bar: the save status with the page's counts, tool and note kind,
// and the zoom controls.

#include <QWidget>

#include "app/window/view_kit.h"

namespace pimo::theme {
class ButtonView;
}

namespace pimo::window {

class ZoomReadout;

class StatusBar final : public Band {
public:
    StatusBar(ViewContext& context, QWidget* parent);

    void sync();

private:
    TextElement* text_;
    theme::ButtonView* zoom_out_;
    ZoomReadout* zoom_;
    theme::ButtonView* zoom_in_;
    theme::ButtonView* full_;
};

// The zoom percentage; a click resets the zoom.
class ZoomReadout final : public Clickable {
public:
    using Clickable::Clickable;
    void set(QString text, model::Color color);
    const QString& text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    model::Color color_ = 0;
};

}  // namespace pimo::window
