#pragma once
// Small painted pieces the window's views are built from: a line of text, an
// icon, a clickable element with hover, and the colour conversion. Each takes
// its colours from the palette handed to it; none reads Qt's palette.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <QColor>
#include <QString>
#include <QWidget>

#include "app/kit/button.h"
#include "app/kit/theme.h"
#include "app/workbench/records.h"

namespace pimo::workbench {
class FrameRequests;
class Workbench;
}

class QMouseEvent;
class QScrollArea;

namespace pimo::window {

inline QColor qcolor(model::Color argb) { return QColor::fromRgba(argb); }
inline QString qtext(const std::string& text) { return QString::fromStdString(text); }
// A tooltip naming the key the key map binds to an action: "Undo (Ctrl+Z)".
QString keyed_tip(const QString& text, std::string_view action);

// One line of text cut with an ellipsis, or wrapped lines with `wrap`.
class TextElement : public QWidget {
public:
    TextElement(QString id, QWidget* parent);

    void set(QString text, double pixel_size, model::Color color, int weight = QFont::Normal);
    void set_alignment(Qt::Alignment alignment);
    void set_padding(int left, int right = 0);
    void set_wrap(bool wrap);
    const QString& text() const { return text_; }
    // The text's full width at its font, padding included.
    int natural_width() const;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return wrap_; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QFont font() const;

    QString text_;
    double pixel_size_ = 13;
    int weight_ = QFont::Normal;
    model::Color color_ = 0xFF000000;
    Qt::Alignment alignment_ = Qt::AlignLeft | Qt::AlignVCenter;
    int padding_left_ = 0;
    int padding_right_ = 0;
    bool wrap_ = false;
};

// An embedded icon in a colour, centred in the element.
class IconElement : public QWidget {
public:
    IconElement(QString id, QWidget* parent);
    void set(std::string name, model::Color color, int size);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::string name_;
    model::Color color_ = 0;
    int size_ = 16;
};

// A clickable painted element: keeps its hover, runs its handlers, and shows a
// pointing hand. Subclasses paint; `paint_hover` fills the hover background.
class Clickable : public theme::ClickArea {
public:
    using Handler = std::function<void(QMouseEvent&)>;

    Clickable(QString id, QWidget* parent);

    void on_click(Handler handler) { click_ = std::move(handler); }
    void on_right_press(Handler handler) { right_ = std::move(handler); }
    void set_tip(const QString& tip);
    const QString& tip() const { return tip_; }

protected:
    bool clickable() const override { return static_cast<bool>(click_); }
    void clicked(QMouseEvent& event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    Handler click_;
    Handler right_;
    QString tip_;
};

// What every view of the window works with: the workbench it reads, the
// requests it may make, and the way its clicks run commands (the workbench's
// `run`, recorded in tests).
struct ViewContext {
    using Run = std::function<void(workbench::Cmd, model::OptText)>;

    const workbench::Workbench& workbench;
    workbench::FrameRequests& requests;
    Run run;
    QWidget* root = nullptr;  // the element "workbench": menus open in its coordinates

    // A pointer position of the event in the root's coordinates.
    workbench::Point root_point(const QMouseEvent& event) const;
};

// A band or pane of the window: it reads the workbench through its context and
// paints its ground in one colour of the palette, with a border line along one
// edge where it meets its neighbour.
class Band : public QWidget {
public:
    using Ground = model::Color theme::Palette::*;
    enum class Edge { None, Top, Right, Bottom };

    Band(ViewContext& context, Ground ground, Edge edge, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

    ViewContext& context_;

private:
    Ground ground_;
    Edge edge_;
};

// A scroll area for a view's own content: no frame, no horizontal scroll bar,
// no focus of its own (a click leaves the keyboard where it was) and no ground:
// the view beneath paints it.
QScrollArea* bare_scroll(QWidget* parent, bool resizable);
// Puts the content in the scroll area, still without a ground of its own.
void set_scroll_content(QScrollArea* scroll, QWidget* content);

}  // namespace pimo::window
