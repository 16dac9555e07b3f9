/*
 * Builds a real main window over a workbench on a throwaway database and drives it with synthetic
 * mouse events. The given workspace is saved to disk first, and the workbench then finds that file
 * through a fake environment, so a test works on what a real load returns. Clicks, presses and
 * resizes finish by running pending events, so the caller can read the widgets straight
 * afterwards. Update checks are counted and their callback kept for the test to answer, while
 * relaunching and locating a bundle report failure.
 */
#include "tests/app/window/frame_support.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <random>

#include "app/kit/render_image.h"
#include "store/store.h"

namespace pimo::window::testing {

model::Workspace workspace_with(const std::vector<std::pair<std::string, std::vector<PageSpec>>>& sections) {
    model::Workspace workspace;
    model::Notebook notebook;
    notebook.title = "Work";
    for (const auto& [title, pages] : sections) {
        model::NoteSection section;
        section.title = title;
        for (const auto& spec : pages) {
            model::NotePage page;
            page.title = spec.title;
            page.level = spec.level;
            page.is_favorite = spec.favorite;
            page.is_collapsed = spec.collapsed;
            section.pages.emplace_back(std::move(page));
        }
        notebook.sections.push_back(std::move(section));
    }
    workspace.notebooks.push_back(std::move(notebook));
    // The first page of the first section that has one becomes the selection; when no section has
    // pages the setting is not touched.
    for (const auto& section : workspace.notebooks[0].sections)
        if (!section.pages.empty()) {
            workspace.settings.selected_page_id = section.pages[0]->id;
            break;
        }
    return workspace;
}

// Holds the callback instead of answering, so the check stays pending until a test calls
// check_done; a second check replaces the callback of the first.
std::unique_ptr<update::Task> FakeUpdateBackend::check(std::string,
                                                      std::function<void(Result<update::Release>)> done) {
    ++checks;
    check_done = std::move(done);
    return std::make_unique<update::Task>();
}

std::unique_ptr<update::Task> FakeUpdateBackend::install(update::Release, std::function<void(Result<void>)>) {
    return std::make_unique<update::Task>();
}

Result<std::string> FakeUpdateBackend::installed_bundle() { return fail("no bundle in tests"); }

Result<void> FakeUpdateBackend::relaunch_when_gone(const std::string&) { return fail("no relaunch in tests"); }

namespace {

// The process id plus a random number keeps frames of the same run and of parallel runs in
// separate folders.
std::filesystem::path fresh_folder() {
    std::random_device random;
    auto folder = std::filesystem::temp_directory_path() /
                  ("pimo-frame-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(folder);
    return folder;
}

}  // namespace

Frame::Frame(const model::Workspace& workspace, QSize size, bool record_commands) : folder_(fresh_folder()) {
    const auto database = folder_ / "pimo.db";
    {
        // The store lives in this block alone, so it is destroyed before the workbench opens the
        // same file.
        auto store = Store::open(database);
        EXPECT_TRUE(store);
        Dirty everything;
        everything.organisation = true;
        everything.full = true;
        if (store) {
            EXPECT_TRUE(store->save(workspace, everything));
        }
    }
    store::Environment environment;
    // The path is captured by copy because the environment outlives this constructor. PIMO_DB is
    // the one variable answered, so the settings of the account running the tests stay out.
    environment.variable = [database](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "PIMO_DB") return database.string();
        return std::nullopt;
    };
    environment.account_home = [] { return std::optional<std::string>(); };
    workbench_ = std::make_unique<Workbench>(workbench::Services{
        clock, prompter, errors, defaults, window_, urls, panels, clipboard, std::move(environment), &updates});
    window_.attach(*workbench_);
    // The runner just records: a click's command lands in `commands` and is not passed on to the
    // workbench.
    if (record_commands)
        root().set_runner([this](Cmd cmd, model::OptText target) { commands.emplace_back(cmd, std::move(target)); });
    window_.resize(size);
    window_.show();
    settle();
}

// The body runs before the members are destroyed, so the events caused by hiding still find a live
// workbench.
Frame::~Frame() {
    window_.hide();
    settle();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

QRect Frame::rect_of(const QWidget* widget) {
    return QRect(widget->mapTo(&root(), QPoint(0, 0)), widget->size());
}

void Frame::resize(QSize size) {
    window_.resize(size);
    settle();
}

void Frame::click(QWidget* widget, std::optional<QPoint> at, Qt::MouseButton button) {
    ASSERT_TRUE(widget);
    QTest::mouseClick(widget, button, Qt::NoModifier, at.value_or(widget->rect().center()));
    settle();
}

void Frame::press(QWidget* widget, QPoint at, Qt::MouseButton button) {
    ASSERT_TRUE(widget);
    QTest::mousePress(widget, button, Qt::NoModifier, at);
    settle();
}

void Frame::settle() {
    QApplication::sendPostedEvents();
    // Sending posted events outside the event loop leaves deleteLater() objects waiting, so
    // deferred deletions are asked for by their type.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

void Frame::snapshot(const std::string& name) {
    const QByteArray folder = qgetenv("PIMO_SNAPSHOT_DIR");
    if (folder.isEmpty()) return;
    settle();
    render_image::save_png(root(), QString::fromUtf8(folder) + "/" + QString::fromStdString(name) + ".png");
}

const std::string& Frame::page_id(std::size_t section, std::size_t page) const {
    return workbench_->workspace().notebooks.at(0).sections.at(section).pages.at(page)->id;
}

}  // namespace pimo::window::testing
