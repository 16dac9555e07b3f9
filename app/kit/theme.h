#pragma once
// Colour themes: the twelve built-in palettes of the window's chrome, the page
// colours derived from a palette and a page's paper colour, and the palette in
// force for widgets that cannot reach the workbench.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/model.h"

namespace pimo::theme {

using Color = model::Color;  // 0xAARRGGBB

// The colours of one page: its background, the text-colour override on dark or
// themed pages, and the role colours the page painter and the page overlays use.
struct Sheet {
    std::optional<Color> ink;  // absent on plain light pages
    Color page = 0;
    Color rule = 0;
    Color text = 0;
    Color muted = 0;
    Color title_rule = 0;
    Color hover = 0;
    Color grip = 0;
    Color grip_selected = 0;
    Color accent = 0;
    Color card = 0;
    Color divider = 0;
    Color header = 0;
    Color cell = 0;
    Color grid = 0;
    Color box = 0;
    Color link = 0;
    Color active = 0;
    bool dark = false;

    friend bool operator==(const Sheet&, const Sheet&) = default;
};

// A theme: nineteen chrome colours (slots 0..18 in declaration order) and two flags.
struct Palette {
    static constexpr std::size_t slot_count = 19;

    std::string_view id;    // stored in the workspace settings
    std::string_view name;  // shown in the theme chooser and the command palette
    Color background;       // 0: window background, dialog input boxes
    Color panel;            // 1: side panels, status bar
    Color text;             // 2: window text, button labels and icons
    Color muted;            // 3: secondary text, disabled buttons
    Color border;           // 4: borders and dividers
    Color hover;            // 5: button under the pointer
    Color selected;         // 6: selected button, dragged page row
    Color accent;           // 7: accept button, selection highlight
    Color accent_hover;     // 8: accept button under the pointer
    Color on_accent;        // 9: text on the accent
    Color bar;              // 10: title bar
    Color bar_text;         // 11: text and icons on the title bar
    Color bar_muted;        // 12: secondary text on the title bar
    Color bar_hover;        // 13: hovered and selected title-bar buttons
    Color search;           // 14: title-bar search box
    Color search_text;      // 15: text typed in the title-bar search box
    Color search_muted;     // 16: its placeholder and magnifier
    Color page;             // 17: background of pages that follow the theme
    Color page_rule;        // 18: rules and grid of pages that follow a themed palette
    bool dark;
    bool themed;  // pages that follow the theme take this palette's own colours

    // The palette in force for the settings' theme id and dark-mode flag: the
    // built-in palette whose id matches exactly, else the default of that brightness.
    static Palette for_settings(const std::optional<std::string>& theme, bool dark);
    static Palette for_settings(const model::WorkspaceSettings& settings);

    // The colours of a page with this paper colour (0xFFFFFFFF: follow the theme).
    Sheet sheet(Color paper) const;

    // The palette of buttons on the title bar and in the File view: the body
    // slots take the title bar's colours so one button widget serves both places.
    Palette for_bar() const;

    // The theme chooser's preview: page, panel, title bar and accent.
    std::array<Color, 4> swatch() const { return {page, panel, bar, accent}; }
    // The chooser's detail line.
    std::string_view brightness() const { return dark ? "Dark" : "Light"; }

    // Colour slot 0..18 in declaration order; 0 for anything beyond.
    Color slot(std::size_t index) const;

    friend constexpr bool operator==(const Palette&, const Palette&) = default;
};

// clang-format off
inline constexpr std::array<Palette, 12> PALETTES{{
    Palette{"pimo-light", "Pimo Light",
            0xFFFFFFFF, 0xFFF7F7F7, 0xFF242424, 0xFF707070, 0xFFE2E2E2,
            0xFFF0EAF4, 0xFFEFE3F7, 0xFF803AB3, 0xFF9253BF, 0xFFFFFFFF,
            0xFF803AB3, 0xFFFFFFFF, 0xFFE7D8F2, 0xFF9253BF, 0xFFF7F1FA,
            0xFF4A285D, 0xFF8C6FA0, 0xFFFFFFFF, 0xFFE1EAF2,
            false, false},
    Palette{"pimo-dark", "Pimo Dark",
            0xFF252525, 0xFF202020, 0xFFF2F2F2, 0xFFB2B2B2, 0xFF424242,
            0xFF43364B, 0xFF513463, 0xFF803AB3, 0xFF9253BF, 0xFFFFFFFF,
            0xFF803AB3, 0xFFFFFFFF, 0xFFE7D8F2, 0xFF9253BF, 0xFFF7F1FA,
            0xFF4A285D, 0xFF8C6FA0, 0xFF202020, 0xFF373A40,
            true, false},
    Palette{"tokyo-night", "Tokyo Night",
            0xFF1F2335, 0xFF16161E, 0xFFC0CAF5, 0xFF7F87AD, 0xFF292E42,
            0xFF292E42, 0xFF2E3C64, 0xFF7AA2F7, 0xFF8DB0F9, 0xFF1A1B26,
            0xFF16161E, 0xFFC0CAF5, 0xFF7F87AD, 0xFF292E42, 0xFF1F2335,
            0xFFC0CAF5, 0xFF7F87AD, 0xFF1A1B26, 0xFF292E42,
            true, true},
    Palette{"tokyo-night-storm", "Tokyo Night Storm",
            0xFF292E42, 0xFF1F2335, 0xFFC0CAF5, 0xFF8089B3, 0xFF3B4261,
            0xFF343A55, 0xFF364A82, 0xFF7DCFFF, 0xFF9AD9FF, 0xFF1F2335,
            0xFF1F2335, 0xFFC0CAF5, 0xFF8089B3, 0xFF343A55, 0xFF292E42,
            0xFFC0CAF5, 0xFF8089B3, 0xFF24283B, 0xFF3B4261,
            true, true},
    Palette{"tokyo-night-day", "Tokyo Night Day",
            0xFFE9E9ED, 0xFFD5D6DB, 0xFF2F57B0, 0xFF6172B0, 0xFFC4C8DA,
            0xFFD0D5E3, 0xFFB7C1E3, 0xFF2E7DE9, 0xFF1A6CD8, 0xFFFFFFFF,
            0xFF2563C9, 0xFFFFFFFF, 0xFFD5E5FB, 0xFF3672D6, 0xFFF4F6FB,
            0xFF2F57B0, 0xFF6172B0, 0xFFE1E2E7, 0xFFC4C8DA,
            false, true},
    Palette{"material-darker", "Material Darker",
            0xFF262626, 0xFF1A1A1A, 0xFFEEFFFF, 0xFF8F8F8F, 0xFF353535,
            0xFF2E2E2E, 0xFF404040, 0xFF82AAFF, 0xFF9BBBFF, 0xFF212121,
            0xFF1A1A1A, 0xFFEEFFFF, 0xFF8F8F8F, 0xFF2E2E2E, 0xFF262626,
            0xFFEEFFFF, 0xFF8F8F8F, 0xFF212121, 0xFF303030,
            true, true},
    Palette{"material-palenight", "Material Palenight",
            0xFF30354A, 0xFF232635, 0xFFA6ACCD, 0xFF7E84A8, 0xFF3A3F58,
            0xFF34394F, 0xFF444B6E, 0xFFC792EA, 0xFFD3A8EF, 0xFF292D3E,
            0xFF232635, 0xFFA6ACCD, 0xFF7E84A8, 0xFF34394F, 0xFF30354A,
            0xFFA6ACCD, 0xFF7E84A8, 0xFF292D3E, 0xFF3A3F58,
            true, true},
    Palette{"nord", "Nord",
            0xFF3B4252, 0xFF242933, 0xFFECEFF4, 0xFFA3ABBA, 0xFF4C566A,
            0xFF434C5E, 0xFF4C566A, 0xFF88C0D0, 0xFF8FBCBB, 0xFF2E3440,
            0xFF242933, 0xFFECEFF4, 0xFFA3ABBA, 0xFF3B4252, 0xFF3B4252,
            0xFFECEFF4, 0xFFA3ABBA, 0xFF2E3440, 0xFF434C5E,
            true, true},
    Palette{"darcula", "Darcula",
            0xFF3C3F41, 0xFF313335, 0xFFA9B7C6, 0xFF808080, 0xFF515151,
            0xFF4B4E50, 0xFF214283, 0xFF6897BB, 0xFF7AA6C8, 0xFF2B2B2B,
            0xFF3C3F41, 0xFFBBBBBB, 0xFF808080, 0xFF4B4E50, 0xFF3C3F41,
            0xFFA9B7C6, 0xFF808080, 0xFF2B2B2B, 0xFF3A3D3F,
            true, true},
    Palette{"catppuccin-mocha", "Catppuccin Mocha",
            0xFF313244, 0xFF181825, 0xFFCDD6F4, 0xFF9399B2, 0xFF45475A,
            0xFF3B3D52, 0xFF45475A, 0xFFCBA6F7, 0xFFD7BAFA, 0xFF1E1E2E,
            0xFF181825, 0xFFCDD6F4, 0xFF9399B2, 0xFF313244, 0xFF313244,
            0xFFCDD6F4, 0xFF9399B2, 0xFF1E1E2E, 0xFF313244,
            true, true},
    Palette{"gruvbox-dark", "Gruvbox Dark",
            0xFF32302F, 0xFF1D2021, 0xFFEBDBB2, 0xFFA89984, 0xFF504945,
            0xFF3C3836, 0xFF504945, 0xFFD79921, 0xFFFABD2F, 0xFF282828,
            0xFF1D2021, 0xFFEBDBB2, 0xFFA89984, 0xFF3C3836, 0xFF32302F,
            0xFFEBDBB2, 0xFFA89984, 0xFF282828, 0xFF3C3836,
            true, true},
    Palette{"solarized-light", "Solarized Light",
            0xFFFAF3E0, 0xFFEEE8D5, 0xFF52676E, 0xFF839496, 0xFFDDD6C1,
            0xFFECE6D2, 0xFFE3DCC6, 0xFF268BD2, 0xFF1F7AB9, 0xFFFFFFFF,
            0xFF1E6FA8, 0xFFFFFFFF, 0xFFD3E8F6, 0xFF2A7DB8, 0xFFFDF6E3,
            0xFF52676E, 0xFF839496, 0xFFFDF6E3, 0xFFE4DEC8,
            false, true},
}};
// clang-format on

inline constexpr const Palette& default_light = PALETTES[0];
inline constexpr const Palette& default_dark = PALETTES[1];

// The colour a stored text colour is drawn in on a page whose text-colour
// override is `ink` (`Sheet::ink`). Without ink it is drawn as stored. With ink a
// near-black colour takes the ink, and any other is moved away from the page's
// brightness until it reads there: lightened on dark pages, darkened on light
// themed pages (whose ink, the theme's own text colour, is dark) until it is no
// lighter than that ink.
Color text_on_page(Color color, std::optional<Color> ink);

// The contrast ratio of two colours, 1 to 21, their alpha left aside.
double contrast_ratio(Color a, Color b);

// The built-in palette with this id, compared byte for byte.
const Palette* find_palette(std::string_view id);

// The palette installed for the whole user interface (GUI thread only).
// Widgets without access to the workbench read it through `current()`, which
// gives the default light palette until one has been installed.
void set_global(const Palette& palette);
void clear_global();
const Palette* global();
const Palette& current();

}  // namespace pimo::theme
