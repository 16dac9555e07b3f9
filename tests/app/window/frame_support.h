#pragma once
// The real main window over a workbench on a temporary database, offscreen, with
// recording fakes of the platform and a recorder of the commands its clicks run.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPoint>
#include <QWidget>

#include "app/window/main_window.h"
#include "app/update/flow.h"
#include "app/window/root_widget.h"
#include "core/model.h"
#include "tests/app/fakes/fake_clipboard.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/fakes/fake_platform.h"
#include "tests/app/fakes/fake_prompter.h"

namespace pimo::window::testing {

// A workspace built page by page: one notebook "Work" with the sections given.
struct PageSpec {
    std::string title;
    std::int32_t level = 0;
    bool favorite = false;
    bool collapsed = false;
};
model::Workspace workspace_with(const std::vector<std::pair<std::string, std::vector<PageSpec>>>& sections);

// The update's background work, held until a test answers it.
class FakeUpdateBackend final : public update::Backend {
public:
    std::unique_ptr<update::Task> check(std::string feed,
                                        std::function<void(Result<update::Release>)> done) override;
    std::unique_ptr<update::Task> install(update::Release release, std::function<void(Result<void>)> done) override;
    Result<std::string> installed_bundle() override;
    Result<void> relaunch_when_gone(const std::string& bundle) override;

    std::function<void(Result<update::Release>)> check_done;
    int checks = 0;
};

class Frame {
public:
    // The window over the workspace, shown offscreen at the size.
    explicit Frame(const model::Workspace& workspace, QSize size = {1360, 880}, bool record_commands = true);
    ~Frame();

    Workbench& workbench() { return *workbench_; }
    MainWindow& window() { return window_; }
    RootWidget& root() { return *window_.root(); }
    template <class T = QWidget>
    T* find(const QString& id) {
        return root().findChild<T*>(id);
    }
    // The element's rectangle in the root's coordinates.
    QRect rect_of(const QWidget* widget);
    void resize(QSize size);
    // Left click at the centre of the element (or at `at` inside it).
    void click(QWidget* widget, std::optional<QPoint> at = std::nullopt, Qt::MouseButton button = Qt::LeftButton);
    void press(QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton);
    // Lets posted events and deferred deletions run.
    void settle();
    // Writes the window's picture to PIMO_SNAPSHOT_DIR when it is set.
    void snapshot(const std::string& name);

    const std::string& page_id(std::size_t section, std::size_t page) const;

    // Commands the window's clicks ran, with their targets.
    std::vector<std::pair<Cmd, model::OptText>> commands;

    fakes::FakeClock clock;
    fakes::FakePrompter prompter;
    fakes::FakeStderr errors;
    fakes::FakeUserDefaults defaults;
    fakes::FakeUrlOpener urls;
    fakes::FakeFilePanels panels;
    pimo::testing::FakeClipboard clipboard;
    FakeUpdateBackend updates;

private:
    std::filesystem::path folder_;
    MainWindow window_;
    std::unique_ptr<Workbench> workbench_;
};

}  // namespace pimo::window::testing
