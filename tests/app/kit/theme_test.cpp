/*
 * Checks the colour themes from the palette table through to the colour a piece of text is finally
 * drawn in. An id or the workspace settings pick a palette, the palette and a paper colour give a
 * sheet of role colours, and the sheet's optional ink decides how stored text colours are adapted
 * for reading. Most expectations are literal colours, so an edit to a theme has to be repeated
 * here on purpose. The installed palette is state shared by the whole process, and the test that
 * sets it clears it before and after.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/kit/theme.h"

using namespace pimo::theme;

namespace {

// The colours stand in slot order and are read by slot number, so the array must be at least
// Palette::slot_count long.
struct PaletteRow {
    std::string_view id;
    std::string_view name;
    bool dark;
    bool themed;
    std::array<Color, 19> colours;
};

// Every slot of three palettes, written out independently of the table in the program.
const PaletteRow palette_rows[] = {
    {"pimo-light", "Pimo Light", false, false,
     {0xFFFFFFFF, 0xFFF7F7F7, 0xFF242424, 0xFF707070, 0xFFE2E2E2, 0xFFF0EAF4, 0xFFEFE3F7, 0xFF803AB3, 0xFF9253BF,
      0xFFFFFFFF, 0xFF803AB3, 0xFFFFFFFF, 0xFFE7D8F2, 0xFF9253BF, 0xFFF7F1FA, 0xFF4A285D, 0xFF8C6FA0, 0xFFFFFFFF,
      0xFFE1EAF2}},
    {"darcula", "Darcula", true, true,
     {0xFF3C3F41, 0xFF313335, 0xFFA9B7C6, 0xFF808080, 0xFF515151, 0xFF4B4E50, 0xFF214283, 0xFF6897BB, 0xFF7AA6C8,
      0xFF2B2B2B, 0xFF3C3F41, 0xFFBBBBBB, 0xFF808080, 0xFF4B4E50, 0xFF3C3F41, 0xFFA9B7C6, 0xFF808080, 0xFF2B2B2B,
      0xFF3A3D3F}},
    {"solarized-light", "Solarized Light", false, true,
     {0xFFFAF3E0, 0xFFEEE8D5, 0xFF52676E, 0xFF839496, 0xFFDDD6C1, 0xFFECE6D2, 0xFFE3DCC6, 0xFF268BD2, 0xFF1F7AB9,
      0xFFFFFFFF, 0xFF1E6FA8, 0xFFFFFFFF, 0xFFD3E8F6, 0xFF2A7DB8, 0xFFFDF6E3, 0xFF52676E, 0xFF839496, 0xFFFDF6E3,
      0xFFE4DEC8}},
};

class PaletteSlots : public ::testing::TestWithParam<PaletteRow> {};

}  // namespace

TEST_P(PaletteSlots, HoldEveryColourOfTheTheme) {
    const PaletteRow& row = GetParam();
    const Palette* p = find_palette(row.id);
    // Stops here on an unknown id, since the lines below dereference the pointer.
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->name, row.name);
    EXPECT_EQ(p->dark, row.dark);
    EXPECT_EQ(p->themed, row.themed);
    for (std::size_t i = 0; i < Palette::slot_count; ++i) {
        EXPECT_EQ(p->slot(i), row.colours[i]) << row.id << " slot " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Themes, PaletteSlots, ::testing::ValuesIn(palette_rows),
                         [](const auto& info) {
                             std::string name(info.param.id);
                             // GoogleTest accepts only letters, digits and underscores in these
                             // names, so "solarized-light" becomes "solarized_light".
                             for (char& c : name) c = c == '-' ? '_' : c;
                             return name;
                         });

TEST(Palettes, AreListedInChooserOrderWithTheirBrightness) {
    const std::pair<std::string_view, bool> expected[] = {
        {"pimo-light", false},        {"pimo-dark", true},     {"tokyo-night", true},
        {"tokyo-night-storm", true},  {"tokyo-night-day", false}, {"material-darker", true},
        {"material-palenight", true}, {"nord", true},          {"darcula", true},
        {"catppuccin-mocha", true},   {"gruvbox-dark", true},  {"solarized-light", false},
    };
    // Has to be fatal: the loop runs over PALETTES and would read past the end of the expected
    // list if the table were longer.
    ASSERT_EQ(PALETTES.size(), std::size(expected));
    for (std::size_t i = 0; i < PALETTES.size(); ++i) {
        EXPECT_EQ(PALETTES[i].id, expected[i].first) << i;
        EXPECT_EQ(PALETTES[i].dark, expected[i].second) << i;
        // The first two entries are the plain light and dark defaults; everything from index 2 on
        // is a theme with its own page colours.
        EXPECT_EQ(PALETTES[i].themed, i >= 2) << i;
    }
    EXPECT_EQ(PALETTES[3].name, "Tokyo Night Storm");
    EXPECT_EQ(PALETTES[9].name, "Catppuccin Mocha");
}

TEST(Palettes, TheTwoDefaultsShareTheirAccentAndTitleBarSlots) {
    for (std::size_t i = 7; i <= 16; ++i) EXPECT_EQ(default_light.slot(i), default_dark.slot(i)) << i;
    EXPECT_EQ(default_dark.page, 0xFF202020u);
    EXPECT_EQ(default_dark.page_rule, 0xFF373A40u);
}

TEST(Palettes, PreviewAndDetailForTheChooser) {
    const Palette& nord = *find_palette("nord");
    // The extra parentheses keep the commas inside the braces from being taken as separate macro
    // arguments.
    EXPECT_EQ(nord.swatch(), (std::array<Color, 4>{0xFF2E3440, 0xFF242933, 0xFF242933, 0xFF88C0D0}));
    EXPECT_EQ(nord.brightness(), "Dark");
    EXPECT_EQ(find_palette("tokyo-night-day")->brightness(), "Light");
}

// Slots run from 0 to 18, so 19 is the first index outside, and it must give zero instead of
// reading past the palette.
TEST(Palettes, SlotBeyondTheLastIsZero) { EXPECT_EQ(default_light.slot(19), 0u); }

// The id must match exactly, so "Nord" and "nord " count as unknown. The dark flag matters only
// when no palette matches: "nord" with dark off still gives the dark Nord, while an unknown, empty
// or absent id gives one of the two defaults.
TEST(PaletteForSettings, ChoosesByIdOrFallsBackByBrightness) {
    struct Case {
        std::optional<std::string> theme;
        bool dark;
        std::string_view expected;
    };
    const Case cases[] = {
        {std::nullopt, false, "pimo-light"},
        {std::nullopt, true, "pimo-dark"},
        {"nord", false, "nord"},
        {"solarized-light", true, "solarized-light"},
        {"pimo-light", true, "pimo-light"},
        {"Nord", true, "pimo-dark"},
        {"nord ", false, "pimo-light"},
        {"", true, "pimo-dark"},
        {"", false, "pimo-light"},
        {"tokyo-night-day", true, "tokyo-night-day"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Palette::for_settings(c.theme, c.dark).id, c.expected) << c.theme.value_or("(none)") << " " << c.dark;
    }
}

TEST(PaletteForSettings, ReadsTheWorkspaceSettings) {
    pimo::model::WorkspaceSettings s;
    s.dark_mode = true;
    EXPECT_EQ(Palette::for_settings(s), default_dark);
    // From here the named theme wins, although dark mode is now off and this palette is dark.
    s.theme = "gruvbox-dark";
    s.dark_mode = false;
    EXPECT_EQ(Palette::for_settings(s).id, "gruvbox-dark");
}

// The title bar's variant lets ordinary widgets be drawn on the bar unchanged: the first seven
// slots are replaced and slots 7 and up stay as they were. Hover and selected both become
// bar_hover, so the two states share one colour there.
TEST(PaletteForBar, TakesTheTitleBarColoursForTheBodySlots) {
    const Palette& nord = *find_palette("nord");
    const Palette bar = nord.for_bar();
    EXPECT_EQ(bar.background, nord.bar);
    EXPECT_EQ(bar.panel, nord.bar);
    EXPECT_EQ(bar.border, nord.bar);
    EXPECT_EQ(bar.text, nord.bar_text);
    EXPECT_EQ(bar.muted, nord.bar_muted);
    EXPECT_EQ(bar.hover, nord.bar_hover);
    EXPECT_EQ(bar.selected, nord.bar_hover);
    for (std::size_t i = 7; i < Palette::slot_count; ++i) EXPECT_EQ(bar.slot(i), nord.slot(i)) << i;
    EXPECT_EQ(bar.id, nord.id);
    EXPECT_EQ(bar.dark, nord.dark);
    EXPECT_EQ(bar.themed, nord.themed);
}

namespace {

// The expected sheet for light paper without a theme's roles. Only the page and the active colour
// vary. The empty first field is the ink, and without an ink text keeps its stored colours. The
// values are matched to the fields by position, so a reordered Sheet would need these lists
// reordered too.
Sheet light_plain(Color page, Color active) {
    return Sheet{std::nullopt, page,       0xFFE1EAF2, 0xFF242424, 0xFF767676, 0xFFCECECE, 0xFFC5C5C5,
                 0xFFF0F0F0,   0xFFEFE5F6, 0xFF9861B9, 0xFFF4F0F7, 0xFFB6A3C6, 0xFFF0E7F6, 0xFFFFFFFF,
                 0xFFD7CCDE,   0xFF737373, 0xFF2868B2, active,     false};
}

// The dark counterpart. It does have an ink, 0xFFF0F0F0, which near-black text turns into on such
// a page.
Sheet dark_plain(Color page, Color active) {
    return Sheet{0xFFF0F0F0, page,       0xFF373A40, 0xFFF3F3F3, 0xFFBBBBBB, 0xFF555555, 0xFF555555,
                 0xFF3A3A3A, 0xFF513463, 0xFF9861B9, 0xFF343038, 0xFFB6A3C6, 0xFF403448, 0xFF262626,
                 0xFF615467, 0xFFBFBFBF, 0xFF6BA4E8, active,     true};
}

struct SheetCase {
    std::string_view palette;
    Color paper;
    Sheet expected;
};

class Sheets : public ::testing::TestWithParam<SheetCase> {};

}  // namespace

TEST_P(Sheets, HaveEveryRoleColour) {
    const SheetCase& c = GetParam();
    // White paper, 0xFFFFFFFF, stands for the palette's own page; another paper colour becomes the
    // page itself and brings the plain roles with it.
    EXPECT_EQ(find_palette(c.palette)->sheet(c.paper), c.expected);
}

// The two greys pin the threshold: 0x80 is 128 and counts as light, 0x7F is 127 and counts as
// dark, whatever the palette's own brightness. Papers with a zero alpha byte keep it in the
// resulting page colour.
INSTANTIATE_TEST_SUITE_P(
    PageColours, Sheets,
    ::testing::Values(
        SheetCase{"pimo-light", 0xFFFFFFFF, light_plain(0xFFFFFFFF, 0xFF803AB3)},
        SheetCase{"pimo-dark", 0xFFFFFFFF, dark_plain(0xFF202020, 0xFF803AB3)},
        // A themed palette's own slots, with the text slot as the ink.
        SheetCase{"tokyo-night", 0xFFFFFFFF,
                  Sheet{0xFFC0CAF5, 0xFF1A1B26, 0xFF292E42, 0xFFC0CAF5, 0xFF7F87AD, 0xFF292E42, 0xFF292E42,
                        0xFF292E42, 0xFF2E3C64, 0xFF7AA2F7, 0xFF292E42, 0xFF7F87AD, 0xFF2E3C64, 0xFF1A1B26,
                        0xFF292E42, 0xFF7F87AD, 0xFF7AA2F7, 0xFF7AA2F7, true}},
        // A light themed palette keeps its text colour as the ink.
        SheetCase{"solarized-light", 0xFFFFFFFF,
                  Sheet{0xFF52676E, 0xFFFDF6E3, 0xFFE4DEC8, 0xFF52676E, 0xFF839496, 0xFFDDD6C1, 0xFFDDD6C1,
                        0xFFECE6D2, 0xFFE3DCC6, 0xFF268BD2, 0xFFECE6D2, 0xFF839496, 0xFFE3DCC6, 0xFFFDF6E3,
                        0xFFDDD6C1, 0xFF839496, 0xFF268BD2, 0xFF268BD2, false}},
        // Custom paper colours take the plain roles by their own darkness, and the theme's accent.
        SheetCase{"pimo-light", 0xFF000000, dark_plain(0xFF000000, 0xFF803AB3)},
        SheetCase{"solarized-light", 0xFF000000, dark_plain(0xFF000000, 0xFF268BD2)},
        SheetCase{"tokyo-night", 0xFFFFF8DC, light_plain(0xFFFFF8DC, 0xFF7AA2F7)},
        SheetCase{"nord", 0xFF808080, light_plain(0xFF808080, 0xFF88C0D0)},
        SheetCase{"pimo-dark", 0xFF7F7F7F, dark_plain(0xFF7F7F7F, 0xFF803AB3)},
        // The alpha byte plays no part in the darkness.
        SheetCase{"pimo-light", 0x00FFFFFF, light_plain(0x00FFFFFF, 0xFF803AB3)},
        SheetCase{"pimo-light", 0x00101010, dark_plain(0x00101010, 0xFF803AB3)}));

TEST(Sheets, DarknessFollowsLumaInSinglePrecision) {
    // Pure channels around the threshold: 0.587 × 218 = 127.97, 0.587 × 219 = 128.55.
    EXPECT_TRUE(default_light.sheet(0xFF00DA00).dark);
    // One step more of green, 219 after 218, carries the luma over 128 and flips the page to
    // light.
    EXPECT_FALSE(default_light.sheet(0xFF00DB00).dark);
    EXPECT_TRUE(default_light.sheet(0xFFFF0000).dark);   // 76.2
    EXPECT_TRUE(default_light.sheet(0xFF0000FF).dark);   // 29.1
    // Red and green add up: 76.2 + 149.7.
    EXPECT_FALSE(default_light.sheet(0xFFFFFF00).dark);  // 225.9
}

// Clears first, as an earlier test in the same process may have installed a palette, and clears
// last so that later tests get the default again. With nothing installed global() is null, while
// current() still gives a usable palette.
TEST(GlobalPalette, DefaultsToTheLightPaletteUntilInstalled) {
    clear_global();
    EXPECT_EQ(global(), nullptr);
    EXPECT_EQ(current(), default_light);
    set_global(*find_palette("catppuccin-mocha"));
    ASSERT_NE(global(), nullptr);
    EXPECT_EQ(current().id, "catppuccin-mocha");
    // A second install replaces the first without a clear between them.
    set_global(default_dark);
    EXPECT_EQ(current(), default_dark);
    clear_global();
    EXPECT_EQ(current(), default_light);
}

// Holds text to a contrast of 4.5 to 1, the usual accessibility minimum for normal-size text, on
// the page of each palette that has an ink.
TEST(TextOnPage, ColouredTextReadsOnEveryThemedPage) {
    // The sample's colours, the editor's colour swatches' kind of colours, and a
    // sweep over the colour cube.
    std::vector<Color> colours = {0xFF9863BC, 0xFF7030A0, 0xFF242424, 0xFF2868B2, 0xFFFF0000, 0xFF00FF00,
                                  0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF, 0xFF808080,
                                  0xFFB391CC, 0xFF484848};
    // Steps of 0x33 give six values a channel, 0 to 255, so the sweep adds 216 colours to the 14
    // above.
    for (Color r = 0; r <= 0xFF; r += 0x33)
        for (Color g = 0; g <= 0xFF; g += 0x33)
            for (Color b = 0; b <= 0xFF; b += 0x33) colours.push_back(0xFF000000 | r << 16 | g << 8 | b);
    for (const Palette& palette : PALETTES) {
        const Sheet sheet = palette.sheet(0xFFFFFFFF);
        SCOPED_TRACE(std::string(palette.id));
        // Without an ink colours pass through untouched, so the contrast check can't apply: yellow
        // on white reaches only about 1.07.
        if (!sheet.ink) {
            // A plain light page shows every colour as the user chose it.
            EXPECT_FALSE(sheet.dark);
            EXPECT_EQ(text_on_page(0xFFFFFF00, sheet.ink), 0xFFFFFF00u);
            continue;
        }
        // Checked first because colours that can't be read may end up as the ink itself, which
        // must then be readable.
        EXPECT_GE(contrast_ratio(*sheet.ink, sheet.page), 4.5) << "the page's own text";
        for (Color c : colours) {
            const Color shown = text_on_page(c, sheet.ink);
            EXPECT_GE(contrast_ratio(shown, sheet.page), 4.5) << std::hex << c << " drawn " << shown;
        }
    }
}

// Pins exact results in both directions. On the dark default 0xFF2868B2 rises in each channel to
// 0xFF7BA2D0. On Tokyo Night Day both 0xFF242424 and 0xFF000047 collapse into the same ink,
// 0xFF2F57B0.
TEST(TextOnPage, LightThemedPagesDarkenWhatDarkPagesLighten) {
    struct Case {
        std::string_view theme;
        Color color;
        Color shown;
    };
    const Case cases[] = {
        // Dark pages lighten, as they always have.
        {"pimo-dark", 0xFF2868B2, 0xFF7BA2D0},
        {"pimo-dark", 0xFF242424, 0xFFF0F0F0},
        {"nord", 0xFF242424, 0xFFECEFF4},
        // Light themed pages never lighten: near-black takes the theme's text
        // colour, a colour that already reads stays, a pale one is darkened.
        {"solarized-light", 0xFF242424, 0xFF52676E},
        {"solarized-light", 0xFF7030A0, 0xFF7030A0},
        {"tokyo-night-day", 0xFF242424, 0xFF2F57B0},
        {"tokyo-night-day", 0xFF000047, 0xFF2F57B0},
    };
    for (const Case& c : cases) {
        const Sheet sheet = find_palette(c.theme)->sheet(0xFFFFFFFF);
        EXPECT_EQ(text_on_page(c.color, sheet.ink), c.shown) << c.theme << " " << std::hex << c.color;
    }
    // The sample's lilac on Solarized Light: darker than it is stored, never lighter.
    const Sheet solarized = find_palette("solarized-light")->sheet(0xFFFFFFFF);
    const Color lilac = text_on_page(0xFF9863BC, solarized.ink);
    // Compares blue, green and red one at a time; comparing the whole numbers could hide a rise in
    // blue behind a drop in red.
    for (int shift : {0, 8, 16}) EXPECT_LE((lilac >> shift) & 0xFF, (0xFF9863BCu >> shift) & 0xFF);
    EXPECT_GE(contrast_ratio(lilac, solarized.page), 4.5);
    // Alpha is the colour's own.
    EXPECT_EQ(text_on_page(0x80FFFF00, solarized.ink) >> 24, 0x80u);
}
