#pragma once
// The navigator column "notebooks": its header, a row per notebook, the
// notebook's sections and section groups folded as the groups say, and the
// footer buttons that add a section or a group.

#include <string>
#include <vector>

#include <QWidget>

#include "app/window/view_kit.h"

class QScrollArea;

namespace pimo::theme {
class ButtonView;
}

namespace pimo::window {

// One drawn row of the navigator, as read from the workspace.
struct NavEntry {
    enum class Kind { Notebook, Section, Group, Footer };

    Kind kind = Kind::Notebook;
    QString id;          // the element id
    std::string target;  // the notebook, section or group id
    QString title;
    QString tip;
    model::Color color = 0;
    int indent = 0;         // left margin of section and group rows
    bool current = false;   // the current section
    bool expanded = false;  // notebooks and groups: shown open

    friend bool operator==(const NavEntry&, const NavEntry&) = default;
};

// The rows the navigator draws, in order, below its header.
std::vector<NavEntry> navigator_entries(const workbench::Workbench& workbench);

class NavRow;

class NavigatorView final : public Band {
public:
    NavigatorView(ViewContext& context, QWidget* parent);

    void sync();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place_rows();

    QScrollArea* scroll_;
    QWidget* content_;
    TextElement* heading_;
    theme::ButtonView* new_notebook_;
    std::vector<QWidget*> rows_;
    std::vector<NavEntry> entries_;
};

}  // namespace pimo::window
