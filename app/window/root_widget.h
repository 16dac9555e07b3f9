#pragma once
// The window's root element "workbench" (key context "Workbench"): the bands
// from the title bar down to the status bar (the alert bar just above it), and
// over them the File view and the context menu. After each change the workbench
// reports, every view re-reads what concerns it.

#include <QWidget>

#include "app/window/view_kit.h"
#include "app/workbench/requests.h"
#include "app/workbench/workbench.h"

namespace pimo::dialogs {
class LinkCompletionView;
}
namespace pimo::platform {
class AlertBar;
}

namespace pimo::window {

class TitleBar;
class RibbonView;
class SectionTabs;
class UpdateStrip;
class NoticeBar;
class BodyView;
class StatusBar;
class FileView;
class ContextMenuView;

class RootWidget final : public QWidget {
public:
    explicit RootWidget(QWidget* parent = nullptr);
    ~RootWidget() override;

    void attach(workbench::ViewAccess workbench);

    // Clicks run their commands through this; the workbench's `run` unless replaced.
    void set_runner(ViewContext::Run run);

    TitleBar* title_bar() const { return title_; }
    BodyView* body() const { return body_; }
    FileView* file_view() const { return file_; }
    ContextMenuView* menu() const { return menu_; }
    dialogs::LinkCompletionView* link_completion() const { return completion_; }
    QWidget* status_bar() const;
    // Between the page and the status bar: where the unasked prompts stand.
    platform::AlertBar* alert_bar() const { return alerts_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void sync(unsigned areas);

    std::unique_ptr<ViewContext> context_;
    TitleBar* title_ = nullptr;
    RibbonView* ribbon_ = nullptr;
    SectionTabs* section_tabs_ = nullptr;
    UpdateStrip* update_ = nullptr;
    NoticeBar* notice_ = nullptr;
    BodyView* body_ = nullptr;
    platform::AlertBar* alerts_ = nullptr;
    StatusBar* status_ = nullptr;
    FileView* file_ = nullptr;
    ContextMenuView* menu_ = nullptr;
    dialogs::LinkCompletionView* completion_ = nullptr;
};

}  // namespace pimo::window
