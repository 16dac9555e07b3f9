/*
 * Draws and drives two bands: a tab row with collapsible groups of command buttons, and a row of
 * section tabs. Clicks go out through context_.run or context_.requests, and sync() reads the
 * workbench back and gives the button views fresh descriptions. In the ribbon, sync() rebuilds the
 * group widgets only when the selected tab is not the built one, then fills the buttons recorded
 * in items_. The wheel and the arrows scroll by setting the value of a hidden scroll bar, whose
 * signals show or hide the arrows.
 */
#include "app/window/ribbon_view.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <functional>

#include "app/kit/button.h"
#include "app/window/frame_layout.h"
#include "app/workbench/ribbon.h"
#include "app/workbench/workbench.h"
#include "core/groups.h"

namespace pimo::window {

using theme::Button;
using theme::ButtonView;
using workbench::Cmd;

namespace {

// Keeps a stored tab number inside the list: 9 with 5 tabs gives 4, while 2 stays 2. The count
// must be at least 1, since 0 - 1 wraps round for an unsigned type and would leave the number
// unclamped.
std::size_t shown_tab(std::size_t selected, std::size_t count) { return std::min(selected, count - 1); }

// Points the groups move for one notch of the wheel.
constexpr int kWheelStep = 60;

// A horizontal scroll area without scroll bars, painted by its parent. Its
// buttons act on the note being edited: a click must leave the keyboard there.
QScrollArea* band_scroll(QWidget* parent) {
    auto* scroll = bare_scroll(parent, true);
    // Wider content scrolls with the wheel; no scroll bar takes room from the band.
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setAutoFillBackground(false);
    return scroll;
}

// A group of the ribbon body: its items row, its name, and a divider on its right.
class GroupColumn final : public QWidget {
public:
    GroupColumn(QString name, model::Color divider, model::Color text, QWidget* parent)
        : QWidget(parent), divider_(divider) {
        auto* column = new QVBoxLayout(this);
        // The right margin is a 10-point gap plus the 1 point where paintEvent draws the divider,
        // so the items do not run under the line.
        column->setContentsMargins(0, 0, 10 + 1, 0);
        column->setSpacing(0);
        items_ = new QHBoxLayout;
        items_->setContentsMargins(0, 2, 0, 0);
        items_->setSpacing(2);
        items_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        auto* holder = new QWidget(this);
        // One height for every group lines up their names; a large button takes 2 + 74 = 76 of the
        // 78 points.
        holder->setFixedHeight(78);
        holder->setLayout(items_);
        column->addWidget(holder);
        auto* label = new TextElement("", this);
        label->set(std::move(name), 10, text);
        label->set_alignment(Qt::AlignCenter);
        label->setFixedHeight(19);
        column->addWidget(label);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QHBoxLayout* items() const { return items_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(width() - 1, 0, 1, height()), qcolor(divider_));
    }

private:
    QHBoxLayout* items_;
    model::Color divider_;
};

// A ‹ or › at one end of the ribbon's groups, shown while groups lie beyond that
// end; a click brings the hidden ones in.
class ScrollArrow final : public QWidget {
public:
    // Starts hidden, since place_arrows() has yet to learn from the scroll bar whether groups lie
    // beyond this end. The context is held by reference and must outlive the arrow.
    ScrollArrow(QString id, bool left, ViewContext& context, std::function<void()> click, QWidget* parent)
        : QWidget(parent), left_(left), context_(context), click_(std::move(click)) {
        setObjectName(std::move(id));
        setCursor(Qt::PointingHandCursor);
        hide();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& palette = context_.workbench.palette();
        QPainter painter(this);
        painter.fillRect(rect(), qcolor(underMouse() ? palette.hover : palette.background));
        painter.fillRect(left_ ? QRect(width() - 1, 0, 1, height()) : QRect(0, 0, 1, height()), qcolor(palette.border));
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(qcolor(palette.text), 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const QPointF centre = QRectF(rect()).center();
        // The sign of dx turns the arrow: with 3 the middle point lies 3 left of the centre and
        // the ends 3 right of it, which draws ‹; with -3 the same points draw ›.
        const qreal dx = left_ ? 3 : -3;
        painter.drawPolyline(QPolygonF{centre + QPointF(dx, -6), centre + QPointF(-dx, 0), centre + QPointF(dx, 6)});
    }
    // paintEvent asks underMouse(), so entering and leaving must each request a repaint or the
    // hover colour would lag behind.
    void enterEvent(QEnterEvent*) override { update(); }
    void leaveEvent(QEvent*) override { update(); }
    // A press of any button is accepted, so it does not travel on to the ribbon; only the left one
    // scrolls.
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() == Qt::LeftButton && click_) click_();
    }

private:
    bool left_;
    ViewContext& context_;
    std::function<void()> click_;
};

}  // namespace

// Members are made in the order the class declares them, so tab_row_ exists before the buttons
// placed in it. An arrow moves the groups by three quarters of the visible width, read at the
// click: 800 points give 600, and a quarter of the old view stays in sight.
RibbonView::RibbonView(ViewContext& context, QWidget* parent)
    : Band(context, &theme::Palette::background, Band::Edge::Bottom, parent),
      tab_row_(new QWidget(this)),
      file_(new ButtonView(Button("tab-file"), tab_row_)),
      collapse_(new ButtonView(Button("collapse-ribbon"), tab_row_)),
      body_(band_scroll(this)),
      scroll_left_(new ScrollArrow("ribbon-scroll-left", true, context, [this] { scroll_by(-body_->width() * 3 / 4); },
                                   this)),
      scroll_right_(new ScrollArrow("ribbon-scroll-right", false, context,
                                    [this] { scroll_by(body_->width() * 3 / 4); }, this)) {
    setObjectName("ribbon");
    // An ordinary mouse wheel turns vertically: over the ribbon it moves the groups sideways.
    body_->viewport()->installEventFilter(this);
    // Above the groups for good: raising them again on every sync would repaint them.
    scroll_left_->raise();
    scroll_right_->raise();
    QScrollBar* bar = body_->horizontalScrollBar();
    connect(bar, &QScrollBar::rangeChanged, this, [this] { place_arrows(); });
    connect(bar, &QScrollBar::valueChanged, this, [this] { place_arrows(); });
    tab_row_->setObjectName("ribbon-tabs");
    tab_row_->setFixedHeight(kTabRowHeight);
    body_->setObjectName("ribbon-groups");
    body_->setFixedHeight(kRibbonBodyHeight);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, kRibbonBorder);
    column->setSpacing(0);
    column->addWidget(tab_row_);
    column->addWidget(body_);

    auto* row = new QHBoxLayout(tab_row_);
    row->setContentsMargins(8, 0, 8, 0);
    row->setSpacing(2);
    row->addWidget(file_, 0, Qt::AlignBottom);
    // The tab buttons are made once, here, and later only refilled, so sync() relies on
    // ribbon::tabs() never returning fewer tabs than now.
    const auto tabs = ribbon::tabs();
    for (std::size_t i = 0; i < tabs.size(); ++i) {
        auto* wrapper = new QWidget(tab_row_);
        auto* inner = new QHBoxLayout(wrapper);
        inner->setContentsMargins(4, 0, 4, 0);
        auto* tab = new ButtonView(Button(QString("tab-%1").arg(i)), wrapper);
        inner->addWidget(tab, 0, Qt::AlignBottom);
        row->addWidget(wrapper, 0, Qt::AlignBottom);
        tabs_.push_back(tab);
    }
    row->addStretch(1);
    row->addWidget(collapse_, 0, Qt::AlignBottom);
    sync();
}

// The new buttons carry no more than their ids; sync(), the one caller, fills in labels, icons and
// handlers straight after. The index must be valid, which shown_tab() sees to.
void RibbonView::build_groups(std::size_t tab) {
    // These entries point at buttons inside the old groups widget, so they must not outlast it.
    items_.clear();
    if (groups_) groups_->deleteLater();
    groups_ = new QWidget;
    auto* row = new QHBoxLayout(groups_);
    row->setContentsMargins(6, 2, 6, 2);
    row->setSpacing(0);
    row->setAlignment(Qt::AlignLeft);
    const auto& palette = context_.workbench.palette();
    const auto tabs = ribbon::tabs();
    const auto& groups = tabs[tab].groups;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        auto* column = new GroupColumn(QString::fromUtf8(groups[g].name.data(), static_cast<int>(groups[g].name.size())),
                                       palette.muted, palette.muted, groups_);
        // Each column has 4-point margins on both sides.
        row->addSpacing(4);
        row->addWidget(column);
        row->addSpacing(4);
        // A position is either one large button or a stack of small ones. Both kinds record their
        // group and item numbers, which lets sync() find the command again by index.
        for (const auto& position : ribbon_columns(groups[g])) {
            if (position.large) {
                auto* view = new ButtonView(Button(QString("ribbon-%1").arg(ribbon_index(g, position.items[0]))), column);
                column->items()->addWidget(view, 0, Qt::AlignTop);
                items_.push_back({view, g, position.items[0]});
                continue;
            }
            auto* stack = new QWidget(column);
            stack->setMinimumWidth(108);
            auto* stacked = new QVBoxLayout(stack);
            stacked->setContentsMargins(0, 0, 0, 0);
            stacked->setSpacing(0);
            stacked->setAlignment(Qt::AlignTop);
            for (std::size_t item : position.items) {
                auto* view = new ButtonView(Button(QString("ribbon-%1").arg(ribbon_index(g, item))), stack);
                stacked->addWidget(view);
                items_.push_back({view, g, item});
            }
            column->items()->addWidget(stack, 0, Qt::AlignTop);
        }
    }
    row->addStretch(1);
    set_scroll_content(body_, groups_);
    built_tab_ = tab;
}

void RibbonView::sync() {
    const auto& workbench = context_.workbench;
    const auto& palette = workbench.palette();
    const auto tabs = ribbon::tabs();
    const std::size_t s = shown_tab(workbench.view_flags.ribbon_tab, tabs.size());
    const bool collapsed = workbench.workspace().settings.ribbon_collapsed;

    file_->set(Button("tab-file").label("File").height(34).width(52).color(palette.accent).on_click([this] {
        context_.run(Cmd::ShowFile, std::nullopt);
    }));
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        Button tab(QString("tab-%1").arg(i));
        tab.label(QString::fromUtf8(tabs[i].name.data(), static_cast<int>(tabs[i].name.size()))).height(36);
        if (i == s) tab.accent(palette.accent);
        tab.on_click([this, i] { context_.requests.select_ribbon_tab(i); });
        tabs_[i]->set(std::move(tab));
    }
    collapse_->set(Button("collapse-ribbon").icon(collapsed ? "chevron" : "chevron-up")
                       .tooltip("Collapse or expand the ribbon").height(30)
                       .on_click([this] { context_.run(Cmd::ToggleRibbon, std::nullopt); }));

    // Visibility is set before place_arrows(), which asks whether body_ is shown. The arrows are
    // children of the ribbon, not of body_, so hiding body_ alone would leave them standing.
    body_->setVisible(!collapsed);
    setFixedHeight(kTabRowHeight + (collapsed ? 0 : kRibbonBodyHeight) + kRibbonBorder);
    place_arrows();
    if (!collapsed) {
        // Nothing is built while collapsed; a tab chosen meanwhile is built on expanding. Past
        // this line items_ belongs to tab s, so the stored g and i are valid indexes into tabs[s].
        if (built_tab_ != s) build_groups(s);
        const auto tool = workbench.surface.tool;
        for (const auto& [view, g, i] : items_) {
            const auto& command = tabs[s].groups[g].items[i];
            Button button(QString("ribbon-%1").arg(ribbon_index(g, i)));
            button.tooltip(QString::fromUtf8(command.tooltip().data(), static_cast<int>(command.tooltip().size())));
            if (const auto glyph = command.glyph())
                button.glyph(QString::fromUtf8(glyph->data(), static_cast<int>(glyph->size())));
            else
                button.icon(command.icon);
            button.label(QString::fromUtf8(command.label.data(), static_cast<int>(command.label.size())));
            button.selected(ribbon_item_selected(tabs[s].name, command.command, tool));
            if (command.small)
                button.height(26).full_width();
            else
                button.large().height(74);
            // Copied by value, as command refers to this call's data and the click comes later.
            const Cmd cmd = command.command;
            button.on_click([this, cmd] { context_.run(cmd, std::nullopt); });
            view->set(std::move(button));
        }
    }
}

// setValue() clamps to the bar's range, so callers need not check the ends: from 100, a step of
// -600 stops at the minimum.
void RibbonView::scroll_by(int dx) {
    QScrollBar* bar = body_->horizontalScrollBar();
    bar->setValue(bar->value() + dx);
}

// The arrows lie over the groups, outside the layout, so their places are worked out here. When
// all groups fit, the bar's minimum and maximum are equal and neither arrow shows.
void RibbonView::place_arrows() {
    const QScrollBar* bar = body_->horizontalScrollBar();
    const QRect band = body_->geometry();
    // isVisibleTo() ignores whether the ribbon itself is on screen yet, so the answer also holds
    // during construction, when isVisible() would be false.
    const bool shown = body_->isVisibleTo(this);
    scroll_left_->setGeometry(band.left(), band.top(), kArrowWidth, band.height());
    // QRect::right() is left + width - 1, hence the + 1: a band from 0 with width 800 puts the
    // 22-point arrow at 799 + 1 - 22 = 778.
    scroll_right_->setGeometry(band.right() + 1 - kArrowWidth, band.top(), kArrowWidth, band.height());
    scroll_left_->setVisible(shown && bar->value() > bar->minimum());
    scroll_right_->setVisible(shown && bar->value() < bar->maximum());
}

void RibbonView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_arrows();
}

bool RibbonView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == body_->viewport() && event->type() == QEvent::Wheel) {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        // Vertical turns (Shift+wheel too) and horizontal ones alike; down and right go right.
        const QPoint pixels = wheel->pixelDelta();
        const QPoint angle = wheel->angleDelta();
        int dx = 0;
        // Pixel deltas are used as they come; otherwise 120 units make a notch, so -120 gives 60.
        // Multiplying before dividing keeps parts of a notch: -30 gives 15, where dividing first
        // would give 0. If both axes turn, the vertical one wins.
        if (!pixels.isNull())
            dx = -(pixels.y() != 0 ? pixels.y() : pixels.x());
        else
            dx = -(angle.y() != 0 ? angle.y() : angle.x()) * kWheelStep / 120;
        scroll_by(dx);
        event->accept();
        // Returning true ends the event here, so the scroll area does not also scroll by its own
        // rule.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// A press between the buttons stays here: the edited note keeps the keyboard.
void RibbonView::mousePressEvent(QMouseEvent* event) { event->accept(); }

SectionTabs::SectionTabs(ViewContext& context, QWidget* parent)
    : Band(context, &theme::Palette::background, Band::Edge::None, parent), scroll_(band_scroll(this)), content_(new QWidget) {
    setObjectName("section-tabs");
    setFixedHeight(kSectionTabsHeight);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(scroll_);
    row_ = new QHBoxLayout(content_);
    row_->setContentsMargins(12, 0, 12, 0);
    row_->setSpacing(4);
    row_->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
    set_scroll_content(scroll_, content_);
    sync();
}

// Lists the wanted buttons first, then fits the views to them by position: going from 5 sections
// to 3 drops the last two views and refills the first three. With no current notebook the list
// stays empty and every tab goes.
void SectionTabs::sync() {
    const auto& workbench = context_.workbench;
    std::vector<Button> wanted;
    if (const auto index = workbench.current_notebook_index()) {
        const auto& notebook = workbench.workspace().notebooks[*index];
        const auto current = workbench.current_section_id();
        for (std::size_t i = 0; i < notebook.sections.size(); ++i) {
            const auto& section = notebook.sections[i];
            const std::string tip = groups::path(notebook, section.group_id) + " / " + section.title;
            Button tab(QString("section-tab-%1").arg(i));
            tab.label(qtext(section.title)).tooltip(qtext(tip)).height(30).selected(current == section.id)
                .accent(section.color);
            // Captures the section's id rather than its position, so the click does not depend on
            // the order of the sections.
            tab.on_click([this, id = section.id] { context_.requests.select_section(id); });
            wanted.push_back(std::move(tab));
        }
    }
    while (tabs_.size() > wanted.size()) {
        auto* view = tabs_.back();
        tabs_.pop_back();
        // deleteLater() waits for the event loop; hiding takes the tab out of sight and out of the
        // row at once.
        view->hide();
        view->deleteLater();
    }
    // tabs_ is no longer than wanted by now. New views go to the end of both row_ and tabs_, which
    // keeps the two in the same order.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        if (i < tabs_.size()) {
            tabs_[i]->set(std::move(wanted[i]));
        } else {
            auto* view = new ButtonView(std::move(wanted[i]), content_);
            row_->addWidget(view, 0, Qt::AlignBottom);
            tabs_.push_back(view);
        }
    }
}

// As in the ribbon, a press on the empty part of the row does not travel on to the parent.
void SectionTabs::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace pimo::window
