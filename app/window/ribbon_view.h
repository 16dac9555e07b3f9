#pragma once
// The ribbon: the tab row with "File", the tabs and the collapse button, and
// below it, unless collapsed, the selected tab's groups of buttons. And the
// optional row of section tabs under it.

#include <vector>

#include <QWidget>

#include "app/window/view_kit.h"

class QHBoxLayout;
class QScrollArea;

namespace pimo::theme {
class ButtonView;
}

namespace pimo::window {

class RibbonView final : public Band {
public:
    RibbonView(ViewContext& context, QWidget* parent);

    void sync();

    static constexpr int kArrowWidth = 22;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build_groups(std::size_t tab);
    // Shows the ‹ and › buttons at the ends where groups lie out of sight.
    void place_arrows();
    void scroll_by(int dx);

    QWidget* tab_row_;
    theme::ButtonView* file_;
    std::vector<theme::ButtonView*> tabs_;
    theme::ButtonView* collapse_;
    QScrollArea* body_;
    QWidget* scroll_left_;
    QWidget* scroll_right_;
    QWidget* groups_ = nullptr;
    std::optional<std::size_t> built_tab_;
    // The item buttons of the built tab, with their group and item positions.
    struct Item {
        theme::ButtonView* view;
        std::size_t group;
        std::size_t item;
    };
    std::vector<Item> items_;
};

class SectionTabs final : public Band {
public:
    SectionTabs(ViewContext& context, QWidget* parent);

    void sync();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QScrollArea* scroll_;
    QWidget* content_;
    QHBoxLayout* row_;
    std::vector<theme::ButtonView*> tabs_;
};

}  // namespace pimo::window
