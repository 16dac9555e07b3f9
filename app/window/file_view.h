#pragma once
// The File view "backstage": over the whole window, a column of file commands
// in the title bar's colours, and the user's notebooks, where they are kept,
// and the update card.

#include <string>
#include <vector>

#include <QWidget>

#include "app/window/view_kit.h"

class QVBoxLayout;
class QScrollArea;

namespace pimo::theme {
class ButtonView;
}

namespace pimo::window {

// The line under a notebook's title in the File view.
std::string notebook_line(const model::Notebook& notebook);
// The storage line naming the database file.
std::string storage_line(const std::string& db_path);

class NotebookCard;
class UpdateCard;

class FileView final : public QWidget {
public:
    FileView(ViewContext& context, QWidget* parent);

    // Shown, over the whole root, while the File view is open.
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Tab goes round the view's own parts that take the keys: what it covers
    // takes none.
    bool focusNextPrevChild(bool next) override;

private:
    ViewContext& context_;
    QWidget* column_;
    theme::ButtonView* back_;
    std::vector<theme::ButtonView*> entries_;
    QScrollArea* body_;
    QWidget* content_;
    QVBoxLayout* stack_;
    TextElement* heading_;
    TextElement* subtitle_;
    std::vector<NotebookCard*> cards_;
    TextElement* storage_;
    UpdateCard* update_;
};

}  // namespace pimo::window
