// Themes, zoom, notices, prompts and the Escape order.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

// Each test gets a workbench on a new database and starts in the default light theme.
class Looks : public ::testing::Test {
protected:
    TempFolder folder;
    Window window{folder.path() / "pimo.db"};
    Workbench& workbench = *window;

    // The id must belong to an existing palette, since the pointer is dereferenced unchecked.
    const theme::Palette& palette(std::string_view id) { return *theme::find_palette(id); }
};

TEST_F(Looks, ThemeMemoryAcrossBrightnessChanges) {
    struct Step {
        const char* action;  // a theme id, or "toggle"
        // No id stands for the default theme of the given brightness, so it has to be read
        // together with dark: none and false is pimo-light, none and true is pimo-dark.
        std::optional<std::string> stored_theme;
        bool dark;
        const char* in_use;
    };
    // From the default light theme.
    const Step steps[] = {
        {"nord", "nord", true, "nord"},
        {"toggle", std::nullopt, false, "pimo-light"},  // nothing light remembered
        {"toggle", "nord", true, "nord"},               // back to the remembered dark theme
        {"tokyo-night", "tokyo-night", true, "tokyo-night"},  // same brightness: memory unchanged
        {"toggle", std::nullopt, false, "pimo-light"},
        {"solarized-light", "solarized-light", false, "solarized-light"},
        {"pimo-dark", std::nullopt, true, "pimo-dark"},  // the default dark theme is stored as no id
        {"toggle", "solarized-light", false, "solarized-light"},
    };
    // The steps share one workbench, so each expectation builds on the steps before it. The second
    // toggle can return to nord only because the first step chose it, and the last one finds
    // solarized-light although pimo-dark was chosen in between.
    for (const auto& step : steps) {
        SCOPED_TRACE(step.action);
        if (std::string_view(step.action) == "toggle")
            workbench.toggle_dark();
        else
            workbench.set_theme(palette(step.action));
        EXPECT_EQ(workbench.workspace().settings.theme, step.stored_theme);
        EXPECT_EQ(workbench.workspace().settings.dark_mode, step.dark);
        EXPECT_EQ(workbench.palette().id, step.in_use);
        EXPECT_EQ(theme::current().id, step.in_use);
    }
    // A theme is a setting: it has to be saved, but it is not an edit of the notebook that could
    // be undone.
    EXPECT_TRUE(workbench.saving.dirty.settings);
    EXPECT_EQ(workbench.saving.status, kSavingStatus);
    EXPECT_EQ(workbench.workspace().revision, workbench.saving.saved.revision);  // no history, no revision
    EXPECT_TRUE(workbench.session.undo_entries().empty());
}

TEST_F(Looks, ThemeChooserHighlightsTheThemeInUseAndAppliesTheChosenRow) {
    workbench.set_theme(palette("nord"));
    workbench.theme_dialog();
    ASSERT_TRUE(workbench.overlays.modal);
    EXPECT_EQ(workbench.overlays.modal->title, "Theme");
    const auto* chooser = workbench.overlays.modal->kind.get_if<dialogs::Kind::Choose>();
    ASSERT_TRUE(chooser);
    EXPECT_EQ(chooser->label, "Use Theme");
    ASSERT_EQ(chooser->rows.size(), 12u);
    // The rows follow the order of the palettes: nord is row 7 and darcula row 8. One step down
    // and accepting must therefore apply darcula.
    EXPECT_EQ(chooser->selected, 7u);
    EXPECT_EQ(chooser->rows[1].title, "Pimo Dark");
    EXPECT_EQ(chooser->rows[1].detail, "Dark");
    EXPECT_EQ(chooser->rows[0].detail, "Light");
    const auto& light = theme::PALETTES[0];
    EXPECT_EQ(chooser->rows[0].swatches, (std::vector<model::Color>{light.page, light.panel, light.bar, light.accent}));

    workbench.choose_step(+1);
    workbench.accept_modal();
    EXPECT_FALSE(workbench.overlays.modal);
    EXPECT_EQ(workbench.palette().id, "darcula");
}

TEST_F(Looks, ZoomIsBoundedAndIgnoresTinyAndNonFiniteChanges) {
    struct Case {
        float from;
        float asked;
        float result;
        bool saves;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Zoom is held between 0.25 and 2.5. Asking for 2.55 from 2.45 stops at 2.5 and is saved,
    // while 2.6 from 2.5 ends where it began and saves nothing. A change of 0.00005 is too small
    // to count. Infinity is ignored and not clamped, or it would give 2.5 here.
    const Case cases[] = {
        {1.0f, 1.5f, 1.5f, true},     {2.45f, 2.55f, 2.5f, true}, {2.5f, 2.6f, 2.5f, false},
        {1.0f, 0.1f, 0.25f, true},    {1.0f, 1.00005f, 1.0f, false}, {1.0f, nan, 1.0f, false},
        {1.0f, inf, 1.0f, false},     {1.0f, -inf, 1.0f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.asked);
        // Writing the field directly sets the starting zoom without scheduling a save. Whatever
        // was still waiting is then written out, so a pending save further down can only come from
        // set_zoom.
        workbench.surface.zoom = c.from;
        ASSERT_TRUE(workbench.write_pending(false));
        workbench.set_zoom(c.asked);
        EXPECT_EQ(workbench.surface.zoom, c.result);
        EXPECT_EQ(workbench.saving.save_task.pending(), c.saves);
        // In the other cases the setting may differ from the surface, because the starting zoom
        // was put only into the surface.
        if (c.saves) {
            EXPECT_EQ(workbench.workspace().settings.zoom, c.result);
        }
    }
}

TEST_F(Looks, FitWidthMeasuresNotesAndInkWithAFloorOnTheCanvas) {
    const auto page_id = *workbench.session.selected_page_id();
    // Empties the page, so that its contents cannot be wider than the floor of 1100 that the
    // canvas width falls back to.
    ASSERT_TRUE(workbench.session.edit_page(page_id, "Clear", false, [](model::NotePage& page) -> Result<void> {
        page.blocks.clear();
        page.ink.clear();
        return {};
    }));
    pimo::testing::take_up_changes(workbench);

    // Fitting keeps 30 of the view free: (1130 - 30) / 1100 = 1. Zoom and scroll start at other
    // values, so both must really be set by the call.
    workbench.surface.bounds.width = 1130.0f;
    workbench.surface.zoom = 2.0f;
    workbench.surface.scroll.x = 300.0f;
    workbench.fit_width();
    EXPECT_FLOAT_EQ(workbench.surface.zoom, 1.0f);
    EXPECT_EQ(workbench.surface.scroll.x, 0.0f);

    workbench.surface.bounds.width = 100.0f;  // narrower than the floor of 230
    workbench.fit_width();
    EXPECT_FLOAT_EQ(workbench.surface.zoom, 0.25f);  // 200 / 1100 clamped

    // The note reaches 1500 + 420 + 80 = 2000 and the ink 2100 + 10 + 80 = 2190. The wider of the
    // two decides, so both kinds of content have to be measured.
    ASSERT_TRUE(workbench.session.edit_page(page_id, "Wide", false, [](model::NotePage& page) -> Result<void> {
        model::NoteBlock block;
        block.x = 1500.0f;
        block.width = 420.0f;  // right edge 1920 + 80
        page.blocks.push_back(block);
        model::InkStroke stroke;
        stroke.width = 10.0f;
        stroke.points = {{100.0f, 10.0f, 0.5f}, {2100.0f, 20.0f, 0.5f}};  // 2100 + 10 + 80
        page.ink.push_back(stroke);
        return {};
    }));
    pimo::testing::take_up_changes(workbench);
    // The view is 2190 wide once the 30 are taken off, exactly the reach of the ink, which gives a
    // zoom of 1. Measuring the note alone would give 2190 / 2000.
    workbench.surface.bounds.width = 2220.0f;
    workbench.fit_width();
    EXPECT_FLOAT_EQ(workbench.surface.zoom, 2190.0f / 2190.0f);
}

TEST_F(Looks, DismissClosesOneThingInOrder) {
    // Opens everything at once, so that each dismiss has to pick one thing and leave the rest. The
    // order is menu, file view, dialog, timeline and search.
    workbench.timeline = timeline::Timeline{};
    workbench.overlays.menu = ContextMenu{};
    workbench.view_flags.show_file_view = true;
    workbench.view_flags.show_search = true;
    // The callback runs only when the dialog is accepted, so reaching it fails the test.
    workbench.choose("Pick", "OK", {{"one", std::nullopt, {}}}, [](Workbench&, std::size_t) -> Result<void> {
        ADD_FAILURE() << "a dismissed dialog is not accepted";
        return {};
    });
    // With a dialog open the timeline stays until the dialog has gone.
    workbench.dismiss();
    EXPECT_FALSE(workbench.overlays.menu);
    workbench.dismiss();
    EXPECT_FALSE(workbench.view_flags.show_file_view);
    workbench.dismiss();
    EXPECT_FALSE(workbench.overlays.modal);
    // Closing the dialog gives the keyboard focus back to the main view.
    EXPECT_EQ(workbench.focus(), platform::Focus::Root);
    EXPECT_TRUE(workbench.timeline);
    workbench.dismiss();
    EXPECT_FALSE(workbench.timeline);
    EXPECT_TRUE(workbench.view_flags.show_search);
    workbench.dismiss();
    EXPECT_FALSE(workbench.view_flags.show_search);

    unsigned notified = 0;
    // Connected only now, when nothing is left to close: a dismiss without effect must not
    // announce a change.
    QObject::connect(&workbench, &Workbench::changed, [&notified](unsigned) { ++notified; });
    workbench.dismiss();
    EXPECT_EQ(notified, 0u);
}

TEST_F(Looks, ErrorsMessagesAndNotices) {
    workbench.error(Error{"Page not found."});
    workbench.message("About Pimo", "Version 1");
    // The exact count also shows that a new workbench raises no prompts of its own. An error gets
    // the common title and the warning level, while a message brings its own title and is only
    // information.
    ASSERT_EQ(window.platform.prompter.count(), 2u);
    EXPECT_EQ(window.platform.prompter.shown[0].prompt,
              (platform::Prompt{platform::PromptLevel::Warning, "Could not complete the action", "Page not found.",
                                {"Close"}}));
    EXPECT_EQ(window.platform.prompter.shown[1].prompt,
              (platform::Prompt{platform::PromptLevel::Info, "About Pimo", "Version 1", {"Close"}}));

    workbench.show_notice("First", true);
    workbench.show_notice("Second", false);
    // The second notice takes the place of the first instead of waiting behind it, and it carries
    // the revision the workspace has at that moment.
    EXPECT_EQ(workbench.overlays.notice, (Notice{"Second", workbench.workspace().revision, false}));
}

TEST_F(Looks, EveryOperationNotifiesOnce) {
    unsigned notified = 0;
    // Counts signals, not changes: setting a theme alters several settings, but listeners should
    // redraw once.
    QObject::connect(&workbench, &Workbench::changed, [&notified](unsigned) { ++notified; });
    workbench.set_theme(palette("nord"));
    EXPECT_EQ(notified, 1u);
    workbench.toggle_dark();
    EXPECT_EQ(notified, 2u);
    // The helper changes the session and then has the workbench take the change up, and the two
    // together may notify only once.
    rename(workbench, *workbench.session.selected_page_id(), "Renamed");
    EXPECT_EQ(notified, 3u);
}

TEST_F(Looks, RecoverySessionChangesLooksWithoutScheduling) {
    TempFolder other;
    const auto database = other.path() / "pimo.db";
    // 4096 letters do not form an SQLite file, so the workbench cannot load it and starts in
    // recovery. The stream is a temporary that is closed at the end of this statement, so the
    // bytes are on disk before the window opens the file.
    std::ofstream(database) << std::string(4096, 'x');
    Window recovery(database);
    // The look changes in memory as usual, but no save may be scheduled, or the file that could
    // not be read would be at risk of being written over.
    recovery->set_theme(palette("nord"));
    recovery->set_zoom(1.5f);
    EXPECT_EQ(recovery->palette().id, "nord");
    EXPECT_EQ(recovery->surface.zoom, 1.5f);
    EXPECT_EQ(recovery->saving.status, kRecoveryStatus);
    EXPECT_FALSE(recovery->saving.save_task.pending());
}

}  // namespace
}  // namespace pimo::testing
