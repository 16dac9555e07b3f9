/*
 * Flattens the workspace's notebooks, groups and sections into a list of rows and shows it in a
 * scrolling band. navigator_entries() makes the list from the workbench's state; sync() matches it
 * by position to the widgets in rows_, reusing those of the right type, and place_rows() stacks
 * them by the height of each kind. Rows hold copies of their entries and change nothing
 * themselves: clicks go out through the context, and a later sync() shows the outcome. rows_ and
 * entries_ must agree index by index when rows are placed.
 */
#include "app/window/navigator_view.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include "app/keys/actions.h"
#include "app/kit/button.h"
#include "app/kit/icons.h"
#include "app/text/fonts.h"
#include "app/workbench/panes.h"
#include "app/workbench/workbench.h"
#include "core/groups.h"

namespace pimo::window {

using theme::Button;
using theme::ButtonView;
using workbench::Cmd;

namespace {

constexpr int kHeaderHeight = 46;
constexpr int kPadLeft = 6;
constexpr int kPadRight = 6;
constexpr int kPadBottom = 8;

int height_of(NavEntry::Kind kind) {
    switch (kind) {
        case NavEntry::Kind::Notebook: return 38;
        case NavEntry::Kind::Section:
        case NavEntry::Kind::Group: return 34;
        // The top margin, button height and bottom margin that NavFooter uses; change them
        // together, or the buttons are squeezed.
        case NavEntry::Kind::Footer: return 4 + 30 + 10;
    }
    return 34;
}

}  // namespace

// An open notebook gives its own row, the rows of its outline and a footer; a collapsed one gives
// its own row alone. Notebook 0 with a single section yields notebook-0, section-0 and footer-0.
std::vector<NavEntry> navigator_entries(const workbench::Workbench& workbench) {
    std::vector<NavEntry> entries;
    const auto current = workbench.current_section_id();
    const auto& notebooks = workbench.workspace().notebooks;
    for (std::size_t i = 0; i < notebooks.size(); ++i) {
        const auto& notebook = notebooks[i];
        // The set names the collapsed notebooks, so one it has never heard of is open.
        const bool open = !workbench.view_flags.collapsed_notebooks.contains(notebook.id);
        entries.push_back({NavEntry::Kind::Notebook, QString("notebook-%1").arg(i), notebook.id, qtext(notebook.title),
                           {}, notebook.color, 0, false, open});
        if (!open) continue;
        const auto rows = groups::build(notebook, std::nullopt, true);
        bool folding = false;
        std::size_t fold_depth = 0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const auto& row = rows[k];
            // Skips what lies inside a collapsed group, relying on each group coming before its
            // contents. After a collapsed group at depth 1, rows at depth 2 and 3 are dropped; the
            // next row at depth 1 or less is shown and sets folding anew, a section to false and a
            // group by its own state.
            if (folding && row.depth > fold_depth) continue;
            const int indent = static_cast<int>(12 * row.depth + 4);
            // Row 7 of notebook 2 becomes 20007, so numbers stay distinct while an outline has at
            // most 10000 rows. k counts skipped rows too, so folding a group does not rename the
            // rows after it.
            const auto n = static_cast<qlonglong>(i * 10000 + k);
            if (row.kind == groups::OutlineEntry::Kind::Section) {
                const auto& section = *row.section;
                entries.push_back({NavEntry::Kind::Section, QString("section-%1").arg(n), section.id,
                                   qtext(section.title),
                                   qtext(groups::path(notebook, section.group_id) + " / " + section.title),
                                   section.color, indent, current == section.id, false});
                folding = false;
            } else {
                const auto& group = *row.group;
                // A group in revealed_groups shows as open although its own flag still says
                // collapsed.
                const bool expanded = !group.is_collapsed || workbench.view_flags.revealed_groups.contains(group.id);
                entries.push_back({NavEntry::Kind::Group, QString("group-%1").arg(n), group.id, qtext(group.title),
                                   qtext(groups::path(notebook, group.id)), group.color, indent, false, expanded});
                folding = !expanded;
                fold_depth = row.depth;
            }
        }
        entries.push_back({NavEntry::Kind::Footer, QString("footer-%1").arg(i), notebook.id, {}, {}, 0, 0, false,
                           false});
    }
    return entries;
}

// A notebook, section or group row.
class NavRow final : public Clickable {
public:
    NavRow(const workbench::Workbench& workbench, QWidget* parent) : Clickable("", parent), workbench_(workbench) {}

    void set(const NavEntry& entry) {
        // An unchanged entry costs no repaint when sync() runs over the rows. An empty object name
        // means nothing was set yet, so the first call goes through even for an entry equal to the
        // default one.
        if (entry == entry_ && !objectName().isEmpty()) return;
        entry_ = entry;
        setObjectName(entry.id);
        set_tip(entry.tip);
        update();
    }
    const NavEntry& entry() const { return entry_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& palette = workbench_.palette();
        // Only the drawing is indented; place_rows() gives each row the same left edge and width.
        const QRectF box = QRectF(rect()).adjusted(entry_.indent, 0, 0, 0);
        std::optional<model::Color> fill;
        // The current section keeps its colour under the pointer: selected wins over hover.
        if (entry_.current)
            fill = palette.selected;
        else if (hovered())
            fill = palette.hover;
        if (fill) {
            QPainterPath path;
            path.addRoundedRect(box, 3, 3);
            painter.fillPath(path, qcolor(*fill));
        }
        const double mid = box.center().y();
        // x and right are the edges of the space still free; each part drawn moves them inward and
        // the title gets the rest. For a group 200 wide with indent 4, the icon moves x to 12 + 17
        // + 8 = 37 and right to 192, the chevron moves right to 170, and 133 are left for the
        // title.
        double x = box.left();
        double right = box.right();
        double title_weight = QFont::Normal;
        // A notebook's or group's icon, 8 points in from both sides.
        const auto icon = [&](const char* name, double size) {
            x += 8;
            theme::paint_icon(painter, QRectF(x, mid - size / 2, size, size), name, entry_.color);
            x += size + 8;
            right -= 8;
        };
        switch (entry_.kind) {
            case NavEntry::Kind::Notebook:
                icon("book", 18);
                title_weight = 600;
                break;
            case NavEntry::Kind::Section:
                x += 12;
                painter.setPen(Qt::NoPen);
                painter.setBrush(qcolor(entry_.color));
                painter.drawRoundedRect(QRectF(x, mid - 11, 5, 22), 1, 1);
                x += 5 + 10;
                right -= 6;
                break;
            case NavEntry::Kind::Group:
                icon("folder", 17);
                title_weight = 500;
                break;
            // sync() hands footer entries to NavFooter, so this case draws nothing.
            case NavEntry::Kind::Footer: return;
        }
        if (entry_.kind != NavEntry::Kind::Section) {
            theme::paint_icon(painter, QRectF(right - 14, mid - 7, 14, 14),
                              entry_.expanded ? "chevron" : "chevron-right", palette.muted);
            right -= 14 + 8;
        }
        painter.setFont(theme::ui_font(13, static_cast<int>(title_weight)));
        painter.setPen(qcolor(palette.text));
        // In a very narrow row x can pass right; the width then stays at zero rather than going
        // negative.
        const QRectF text_box(x, box.top(), std::max(0.0, right - x), box.height());
        painter.drawText(text_box, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(entry_.title, Qt::ElideRight,
                                                          static_cast<int>(text_box.width())));
    }

private:
    const workbench::Workbench& workbench_;
    NavEntry entry_;
};

// The two buttons under an expanded notebook.
class NavFooter final : public QWidget {
public:
    NavFooter(QWidget* parent)
        : QWidget(parent), section_(new ButtonView(Button("add-section"), this)),
          group_(new ButtonView(Button("add-group"), this)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(8, 4, 0, 10);
        row->setSpacing(4);
        row->addWidget(section_);
        row->addWidget(group_);
        row->addStretch(1);
    }

    void set(const NavEntry& entry, std::size_t notebook, ViewContext& context) {
        entry_ = entry;
        setObjectName(entry.id);
        // Copied into both click handlers, because the entry passed in belongs to a list that the
        // next sync() replaces. The context is held by reference and must outlive the footer.
        const std::string id = entry.target;
        section_->set(Button(QString("add-section-%1").arg(notebook)).label("Section").tooltip("New section")
                          .icon("add").height(30).on_click([&context, id] { context.run(Cmd::NewSection, id); }));
        group_->set(Button(QString("add-group-%1").arg(notebook)).label("Group").tooltip(keyed_tip("New section group", actions::NewSectionGroup))
                        .icon("folder").height(30).on_click([&context, id] { context.run(Cmd::NewSectionGroup, id); }));
    }
    const NavEntry& entry() const { return entry_; }

private:
    ButtonView* section_;
    ButtonView* group_;
    NavEntry entry_;
};

// heading_ and new_notebook_ take content_ as their parent, so content_ must be declared before
// them: members are initialised in the order of declaration, not of this list.
NavigatorView::NavigatorView(ViewContext& context, QWidget* parent)
    : Band(context, &theme::Palette::panel, Band::Edge::Right, parent),
      scroll_(bare_scroll(this, false)),
      content_(new QWidget),
      heading_(new TextElement("notebooks-title", content_)),
      new_notebook_(new ButtonView(Button("new-notebook"), content_)) {
    setObjectName("notebooks");
    set_scroll_content(scroll_, content_);
    sync();
}

void NavigatorView::sync() {
    const auto& workbench = context_.workbench;
    const auto& palette = workbench.palette();
    heading_->set("Notebooks", 13, palette.text, 600);
    new_notebook_->set(Button("new-notebook").icon("add").tooltip("New notebook").height(28).on_click([this] {
        context_.run(Cmd::NewNotebook, std::nullopt);
    }));
    auto entries = navigator_entries(workbench);
    std::size_t notebook = 0;
    for (std::size_t r = 0; r < entries.size(); ++r) {
        const auto& entry = entries[r];
        const bool footer = entry.kind == NavEntry::Kind::Footer;
        QWidget* widget = r < rows_.size() ? rows_[r] : nullptr;
        // A NavRow can show a notebook, a section or a group, so a widget is replaced only where a
        // footer meets a row or the reverse. After a fold the same widget may therefore stand for
        // another target.
        const bool fits = widget && (footer == (dynamic_cast<NavFooter*>(widget) != nullptr));
        if (!fits) {
            if (widget) {
                // A sync can be set off by a click on this very widget, so it must survive until
                // its handler returns. Hiding it keeps the old row off the screen until the event
                // loop deletes it.
                widget->hide();
                widget->deleteLater();
            }
            if (footer) {
                widget = new NavFooter(content_);
            } else {
                auto* row = new NavRow(workbench, content_);
                row->on_click([this, row](QMouseEvent&) {
                    // Read at the time of the click, since the widget may have been given another
                    // entry since the handler was made. It is a copy because the call can lead to
                    // a sync that overwrites the row's entry while its target is in use.
                    const NavEntry entry = row->entry();
                    switch (entry.kind) {
                        case NavEntry::Kind::Notebook: context_.requests.toggle_notebook(entry.target); break;
                        case NavEntry::Kind::Section: context_.requests.select_section(entry.target); break;
                        case NavEntry::Kind::Group:
                            // Decided by the state on screen, so a group that is open only because
                            // it was revealed gets the collapse command.
                            context_.run(entry.expanded ? Cmd::CollapseSectionGroup : Cmd::ExpandSectionGroup,
                                         entry.target);
                            break;
                        case NavEntry::Kind::Footer: break;
                    }
                });
                row->on_right_press([this, row](QMouseEvent& event) {
                    const NavEntry& entry = row->entry();
                    auto items = entry.kind == NavEntry::Kind::Notebook  ? panes::notebook_menu()
                                 : entry.kind == NavEntry::Kind::Section ? panes::section_menu()
                                                                         : panes::group_menu();
                    context_.requests.open_menu(std::move(items), entry.target, context_.root_point(event));
                });
                widget = row;
            }
            // Qt leaves a child added to an already visible parent hidden until it is shown.
            widget->show();
            if (r < rows_.size())
                rows_[r] = widget;
            else
                rows_.push_back(widget);
        }
        // Gives footers the same notebook number as navigator_entries(). The first entry is a
        // notebook and keeps 0; each later notebook row adds one, before its footer is reached.
        if (entry.kind == NavEntry::Kind::Notebook && r > 0) ++notebook;
        if (footer)
            static_cast<NavFooter*>(widget)->set(entry, notebook, context_);
        else
            static_cast<NavRow*>(widget)->set(entry);
    }
    while (rows_.size() > entries.size()) {
        rows_.back()->hide();
        rows_.back()->deleteLater();
        rows_.pop_back();
    }
    // Stored before placing, because place_rows() takes each row's height from entries_.
    entries_ = std::move(entries);
    place_rows();
}

void NavigatorView::place_rows() {
    // A visible scroll bar takes its width from the rows; otherwise it would cover their right
    // ends.
    const int inner = std::max(0, scroll_->width() - (scroll_->verticalScrollBar()->isVisible()
                                                          ? scroll_->verticalScrollBar()->width()
                                                          : 0));
    const int row_width = std::max(0, inner - kPadLeft - kPadRight);
    int y = 0;
    // The heading gives way to the button, whose right edge lines up with the rows. With 240
    // inside, rows are 228 wide; a button 28 high sits at (46 - 28) / 2 = 9.
    heading_->setGeometry(kPadLeft + 6, 0, std::max(0, row_width - 6 - new_notebook_->sizeHint().width()),
                          kHeaderHeight);
    const QSize button = new_notebook_->sizeHint();
    new_notebook_->setGeometry(kPadLeft + row_width - button.width(), (kHeaderHeight - button.height()) / 2,
                               button.width(), button.height());
    y += kHeaderHeight;
    for (std::size_t r = 0; r < rows_.size() && r < entries_.size(); ++r) {
        const int h = height_of(entries_[r].kind);
        rows_[r]->setGeometry(kPadLeft, y, row_width, h);
        y += h;
    }
    // This height sets how far the list scrolls. One open notebook with one section needs 46 + 38
    // + 34 + 44 + 8 = 170.
    content_->resize(inner, y + kPadBottom);
}

void NavigatorView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Leaves one point free at the right, the edge named to Band in the constructor. The scroll
    // area is sized first because place_rows() measures it.
    scroll_->setGeometry(0, 0, width() - 1, height());
    place_rows();
}

}  // namespace pimo::window
