#pragma once
// Tooltips: a small dark box with a line of white text, shown while the pointer
// rests on an element. They look the same in every theme.

#include <QString>
#include <QWidget>

namespace pimo::theme {

// The tooltip window showing one text.
class Tooltip : public QWidget {
    Q_OBJECT

public:
    explicit Tooltip(QString text, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    QSize sizeHint() const override;

    // The tooltip on screen, if any.
    static Tooltip* shown();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

// Shows the text as the element's tooltip when the pointer rests on it (after
// the platform's delay), replacing any tooltip attached before.
void tooltip(QWidget* target, QString text);

// Removes the element's tooltip.
void clear_tooltip(QWidget* target);

}  // namespace pimo::theme
