#include "app/window/root_widget.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "app/dialogs/link_completion_view.h"
#include "app/keys/keymap.h"
#include "app/platform/alert_bar_widget.h"
#include "app/text/fonts.h"
#include "app/window/body_view.h"
#include "app/window/context_menu_view.h"
#include "app/window/file_view.h"
#include "app/window/notice_bar.h"
#include "app/window/ribbon_view.h"
#include "app/window/status_bar.h"
#include "app/window/title_bar.h"
#include "app/window/update_strip.h"

namespace pimo::window {

RootWidget::RootWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("workbench");
    // No click focus: Qt hands a click's focus to the nearest ancestor that takes
    // it, and a click on a ribbon button, a title or the empty part of a pane
    // would take the keyboard from the edited note. Parts that take no input
    // leave the keys where they were; the root takes a press only to keep the
    // keys from going nowhere (see mousePressEvent). No Tab focus either: no key
    // acts on the root, so Tab never stops there; it takes the keys only where
    // the window gives them to it.
    setFocusPolicy(Qt::NoFocus);
    keymap::set_context(this, "Workbench");
}

RootWidget::~RootWidget() {
    if (context_) qApp->removeEventFilter(this);
}

void RootWidget::mousePressEvent(QMouseEvent* event) {
    // A press that no element inside took reaches the root: it focuses the root
    // only when nothing in the window holds the keys.
    if (!window()->focusWidget()) setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

bool RootWidget::focusNextPrevChild(bool next) {
    // Qt moves the keys on along the Tab chain when the part holding them hides
    // (the editor as its edit ends), onto a part where they would act that the
    // writer never went to. The root keeps them instead, where no key acts, until
    // the workbench puts them where they belong.
    const QWidget* focused = QApplication::focusWidget();
    if (focused && focused->window() == window() && !focused->isVisible()) {
        setFocus(Qt::OtherFocusReason);
        return true;
    }
    return QWidget::focusNextPrevChild(next);
}

void RootWidget::attach(workbench::ViewAccess access) {
    const Workbench& workbench = access.state;
    context_ = std::make_unique<ViewContext>(ViewContext{
        workbench, access.frame,
        [&requests = access.frame](workbench::Cmd cmd, model::OptText target) { requests.run(cmd, std::move(target)); },
        this});
    title_ = new TitleBar(*context_, this);
    ribbon_ = new RibbonView(*context_, this);
    section_tabs_ = new SectionTabs(*context_, this);
    update_ = new UpdateStrip(*context_, this);
    notice_ = new NoticeBar(*context_, this);
    body_ = new BodyView(*context_, access, this);
    status_ = new StatusBar(*context_, this);
    auto* bands = new QVBoxLayout(this);
    bands->setContentsMargins(0, 0, 0, 0);
    bands->setSpacing(0);
    for (QWidget* band : {static_cast<QWidget*>(title_), static_cast<QWidget*>(ribbon_),
                          static_cast<QWidget*>(section_tabs_), static_cast<QWidget*>(update_),
                          static_cast<QWidget*>(notice_)})
        bands->addWidget(band);
    bands->addWidget(body_, 1);
    // The alerts nobody asked for take their room from the page rather than cover it.
    alerts_ = new platform::AlertBar(this);
    bands->addWidget(alerts_);
    bands->addWidget(status_);
    file_ = new FileView(*context_, this);
    menu_ = new ContextMenuView(*context_, this);
    // Above the menu; the dialog panel, made after the root, stands above it.
    completion_ = new dialogs::LinkCompletionView(access, this);
    connect(&workbench, &Workbench::changed, this, [this](unsigned areas) { sync(areas); });
    qApp->installEventFilter(this);
    setFont(theme::ui_font(13));
    sync(workbench::area::All);
}

QWidget* RootWidget::status_bar() const { return status_; }

void RootWidget::set_runner(ViewContext::Run run) {
    if (context_) context_->run = std::move(run);
}

void RootWidget::sync(unsigned areas) {
    using namespace workbench;
    const auto& workbench = context_->workbench;
    // Each view re-reads only when an area it shows changed, and repaints only
    // what differs from what it shows: a key in a note touches none of them.
    const auto reads = [areas](unsigned shown) { return (areas & shown) != 0; };
    const bool full_page = workbench.view_flags.full_page;
    if (reads(area::Navigation | area::Page | area::Look)) title_->sync();
    ribbon_->setVisible(!full_page);
    if (!full_page && reads(area::Page | area::Look)) ribbon_->sync();
    const bool tabs = !full_page && workbench.workspace().settings.horizontal_tabs;
    section_tabs_->setVisible(tabs);
    if (tabs && reads(area::Navigation | area::Look)) section_tabs_->sync();
    if (reads(area::Update | area::Look)) update_->sync();
    if (reads(area::Notices | area::Look)) notice_->sync();
    body_->sync(areas);
    if (reads(area::Status | area::Page | area::Navigation | area::Look)) status_->sync();
    if (reads(area::Navigation | area::Update | area::Look)) file_->sync();
    if (reads(area::Notices | area::Look)) menu_->sync();
    if (reads(area::Page | area::Navigation | area::Look)) completion_->sync();
    // The bands paint their ground from the palette: a new look repaints them all.
    if (reads(area::Look)) update();
}

void RootWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!context_) return;
    if (file_->isVisible()) file_->setGeometry(rect());
    title_->sync();
}

bool RootWidget::eventFilter(QObject* watched, QEvent* event) {
    // A left press anywhere in the window closes the context menu, except on
    // the menu itself and on the File view, which keep their presses. The press
    // goes on to whatever it landed on.
    if (event->type() != QEvent::MouseButtonPress || !context_ || !context_->workbench.overlays.menu) return false;
    if (static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget || widget->window() != window()) return false;
    if (widget == menu_ || menu_->isAncestorOf(widget)) return false;
    if (file_->isVisible() && (widget == file_ || file_->isAncestorOf(widget))) return false;
    context_->requests.close_menu();
    return false;
}

void RootWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto& palette = context_ ? context_->workbench.palette() : theme::current();
    painter.fillRect(rect(), qcolor(palette.background));
}

}  // namespace pimo::window
