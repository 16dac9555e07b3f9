#pragma once
// The small painted pieces the dialog overlay is built from: lines of text, the
// frame around a field, colour swatches, font rows, the accept button and a row
// of buttons that wraps. Each reads its colours from the workbench's palette
// when it paints, so a theme change needs no rebuild.

#include <QWidget>

#include <functional>

#include "app/workbench/workbench.h"

namespace pimo::editor {
class EditorView;
}

namespace pimo::dialogs {

// Which palette colour a piece of text takes.
enum class Ink { Text, Muted };

// Text in one size and colour, wrapped to the width it is given.
class TextLine final : public QWidget {
public:
    TextLine(const workbench::Workbench& workbench, QString text, double pixel_size, Ink ink,
             int weight = QFont::Normal, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const workbench::Workbench& workbench_;
    QString text_;
    QFont font_;
    Ink ink_;
};

// A field editor in a box of the full width and 30 px height, corner radius 4,
// a 1 px border in slot 4 on slot 0.
class FieldFrame final : public QWidget {
public:
    FieldFrame(const workbench::Workbench& workbench, editor::Editor& field, QWidget* parent = nullptr);

    editor::EditorView* view() const { return view_; }
    QSize sizeHint() const override { return {200, 30}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const workbench::Workbench& workbench_;
    editor::EditorView* view_;
};

// Something clickable that tracks the pointer: the parts below share it.
class Pressable : public QWidget {
public:
    explicit Pressable(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::PointingHandCursor);
    }
    std::function<void()> clicked;
    bool hovered() const { return underMouse(); }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    bool pressed_ = false;
};

// One of the colour dialog's circles ("swatch", i), its hexadecimal text as tooltip.
class Swatch final : public Pressable {
public:
    Swatch(model::Color color, QWidget* parent);
    QSize sizeHint() const override { return {26, 26}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    model::Color color_;
};

// One of the font dialog's family rows ("font", i): the label in the font text of
// that family is really drawn with (the stored name through the alias table), which
// is also the row's `font()`.
class FontRow final : public Pressable {
public:
    FontRow(const workbench::Workbench& workbench, std::size_t index, QWidget* parent);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const workbench::Workbench& workbench_;
    std::size_t index_;
    QFont font_;
};

// The accept button ("modal-accept"): the kind's label on slot 7, slot 8 under the pointer.
class AcceptButton final : public Pressable {
public:
    AcceptButton(const workbench::Workbench& workbench, QString label, QWidget* parent);
    const QString& label() const { return label_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const workbench::Workbench& workbench_;
    QString label_;
};

// Children left to right with a gap, going on to a new line when the width ends.
class FlowRow final : public QWidget {
public:
    explicit FlowRow(int gap, QWidget* parent = nullptr);
    // Places the children again after their sizes changed.
    void relayout();
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    // Places the children for the width and gives the height they take.
    int place(int width, bool move) const;
    int gap_;
};

// The list frame of the chooser and the font families: a 1 px border in slot 4,
// corner radius 4, drawn over its contents.
void paint_list_frame(QPainter& painter, QRect rect, const theme::Palette& palette);

QColor color_of(model::Color argb);

}  // namespace pimo::dialogs
