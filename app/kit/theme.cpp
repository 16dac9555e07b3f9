/*
 * Chooses palettes, derives page colours from them and keeps the one installed for the whole
 * program. `for_settings` picks a palette, `sheet` turns it and a page's paper colour into the
 * colours for drawing on that page, and `text_on_page` shifts a text colour until it is readable
 * there. The installed palette is plain shared state without a lock: `set_global` and
 * `clear_global` change it, `global` and `current` read it.
 */
#include "app/kit/theme.h"

#include <algorithm>
#include <cmath>

namespace pimo::theme {

namespace {

// The role colours of pages that do not take a themed palette's own colours.
struct PlainRoles {
    Color rule, text, muted, title_rule, hover, grip, grip_selected, accent, card, divider, header, cell, grid, box,
        link;
};

constexpr PlainRoles light_roles{0xFFE1EAF2, 0xFF242424, 0xFF767676, 0xFFCECECE, 0xFFC5C5C5,
                                 0xFFF0F0F0, 0xFFEFE5F6, 0xFF9861B9, 0xFFF4F0F7, 0xFFB6A3C6,
                                 0xFFF0E7F6, 0xFFFFFFFF, 0xFFD7CCDE, 0xFF737373, 0xFF2868B2};
constexpr PlainRoles dark_roles{0xFF373A40, 0xFFF3F3F3, 0xFFBBBBBB, 0xFF555555, 0xFF555555,
                                0xFF3A3A3A, 0xFF513463, 0xFF9861B9, 0xFF343038, 0xFFB6A3C6,
                                0xFF403448, 0xFF262626, 0xFF615467, 0xFFBFBFBF, 0xFF6BA4E8};

// Note text on dark plain pages; distinct from both the plain dark text role and
// the dark palette's text slot.
constexpr Color dark_ink = 0xFFF0F0F0;

// Weighted brightness from 0 to 255, alpha ignored: 0xFF202020 gives about 32 and counts as dark.
bool is_dark_colour(Color c) {
    // Single precision, as the page colours have always been judged.
    const float r = static_cast<float>((c >> 16) & 0xFF);
    const float g = static_cast<float>((c >> 8) & 0xFF);
    const float b = static_cast<float>(c & 0xFF);
    const float luma = 0.299f * r + 0.587f * g + 0.114f * b;
    return luma < 128.0f;
}

// Undoes the sRGB curve, turning a channel from 0 to 255 into linear light from 0 to 1.
float linear_channel(unsigned c) {
    const float v = static_cast<float>(c) / 255.0f;
    return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

float relative_luminance(unsigned r, unsigned g, unsigned b) {
    return 0.2126f * linear_channel(r) + 0.7152f * linear_channel(g) + 0.0722f * linear_channel(b);
}

float relative_luminance(Color c) { return relative_luminance((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

Sheet plain_sheet(const PlainRoles& r, Color page, bool dark) {
    Sheet s;
    // On a light page `ink` keeps the default of `Sheet`.
    if (dark) s.ink = dark_ink;
    s.page = page;
    s.rule = r.rule;
    s.text = r.text;
    s.muted = r.muted;
    s.title_rule = r.title_rule;
    s.hover = r.hover;
    s.grip = r.grip;
    s.grip_selected = r.grip_selected;
    s.accent = r.accent;
    s.card = r.card;
    s.divider = r.divider;
    s.header = r.header;
    s.cell = r.cell;
    s.grid = r.grid;
    s.box = r.box;
    s.link = r.link;
    s.dark = dark;
    return s;
}

Sheet themed_sheet(const Palette& p) {
    Sheet s;
    s.ink = p.text;
    s.page = p.page;
    s.rule = p.page_rule;
    s.text = p.text;
    s.muted = p.muted;
    s.title_rule = p.border;
    s.hover = p.border;
    s.grip = p.hover;
    s.grip_selected = p.selected;
    s.accent = p.accent;
    s.card = p.hover;
    s.divider = p.muted;
    s.header = p.selected;
    s.cell = p.page;
    s.grid = p.border;
    s.box = p.muted;
    s.link = p.accent;
    s.dark = p.dark;
    return s;
}

std::optional<Palette> installed;

}  // namespace

Palette Palette::for_settings(const std::optional<std::string>& theme, bool dark) {
    // An id that matches no palette falls through to the dark flag, as if no theme were set.
    if (theme) {
        if (const Palette* p = find_palette(*theme)) return *p;
    }
    return dark ? default_dark : default_light;
}

Palette Palette::for_settings(const model::WorkspaceSettings& settings) {
    return for_settings(settings.theme, settings.dark_mode);
}

Sheet Palette::sheet(Color paper) const {
    Sheet s;
    // Opaque white counts as a page without a colour of its own and takes the theme's page.
    // Another paper colour wins over the theme, and its own brightness picks the roles, so a dark
    // paper gets dark roles under a light theme too.
    if (paper != 0xFFFFFFFF) {
        const bool dark_page = is_dark_colour(paper);
        s = plain_sheet(dark_page ? dark_roles : light_roles, paper, dark_page);
    } else if (themed) {
        s = themed_sheet(*this);
    } else {
        s = plain_sheet(dark ? dark_roles : light_roles, page, dark);
    }
    // A custom-coloured page keeps the theme's accent for check marks and the table cursor.
    s.active = accent;
    return s;
}

// The border takes the bar's colour and so disappears into it, and a selected item looks the same
// as a hovered one.
Palette Palette::for_bar() const {
    Palette p = *this;
    p.background = bar;
    p.panel = bar;
    p.border = bar;
    p.text = bar_text;
    p.muted = bar_muted;
    p.hover = bar_hover;
    p.selected = bar_hover;
    return p;
}

Color Palette::slot(std::size_t index) const {
    // The position in this table is the slot's index, so reordering it changes what callers get.
    // An index past the end gives 0, which is fully transparent.
    static constexpr Color Palette::*members[slot_count] = {
        &Palette::background, &Palette::panel,     &Palette::text,         &Palette::muted,       &Palette::border,
        &Palette::hover,      &Palette::selected,  &Palette::accent,       &Palette::accent_hover, &Palette::on_accent,
        &Palette::bar,        &Palette::bar_text,  &Palette::bar_muted,    &Palette::bar_hover,   &Palette::search,
        &Palette::search_text, &Palette::search_muted, &Palette::page,     &Palette::page_rule,
    };
    return index < slot_count ? this->*members[index] : 0;
}

Color text_on_page(Color color, std::optional<Color> ink) {
    if (!ink) return color;
    const unsigned a = color >> 24, r = (color >> 16) & 0xFF, g = (color >> 8) & 0xFF, b = color & 0xFF;
    // Near-black text is replaced by the ink outright: 0xFF404040 has channels of 64 and becomes
    // the ink, alpha included.
    if (std::max({r, g, b}) <= 71) return *ink;
    if (is_dark_colour(*ink)) {
        // A light page: lightening would fade the colour into it. Darken towards
        // black instead, until the colour reads at least as well as the page's own text.
        const float ceiling = relative_luminance(*ink);
        for (unsigned k = 0; k < 64; ++k) {
            // Each step takes away another 64th of the original channel: 200 at k = 16 becomes
            // 150. At k = 0 the colour is unchanged, so one that already passes is returned as it
            // is.
            const unsigned r2 = r - k * r / 64, g2 = g - k * g / 64, b2 = b - k * b / 64;
            if (relative_luminance(r2, g2, b2) <= ceiling) return (a << 24) | (r2 << 16) | (g2 << 8) | b2;
        }
        return a << 24;
    }
    // The page is dark here, so the colour moves towards white until its luminance reaches 0.34. A
    // channel of 0 is 127 at k = 32. The original alpha is kept.
    for (unsigned k = 0; k < 64; ++k) {
        const unsigned r2 = r + k * (255 - r) / 64;
        const unsigned g2 = g + k * (255 - g) / 64;
        const unsigned b2 = b + k * (255 - b) / 64;
        if (relative_luminance(r2, g2, b2) >= 0.34f) return (a << 24) | (r2 << 16) | (g2 << 8) | b2;
    }
    return (a << 24) | 0xFFFFFF;
}

// The order of the colours does not matter. The result runs from 1 for equal luminance to 21 for
// black and white.
double contrast_ratio(Color a, Color b) {
    const double la = relative_luminance(a), lb = relative_luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

const Palette* find_palette(std::string_view id) {
    for (const Palette& p : PALETTES) {
        if (p.id == id) return &p;
    }
    return nullptr;
}

// Keeps its own copy, and repaints nothing: views show the new colours when they next paint.
void set_global(const Palette& palette) { installed = palette; }

void clear_global() { installed.reset(); }

const Palette* global() { return installed ? &*installed : nullptr; }

// The reference points at the installed palette itself, so `set_global` changes what it shows and
// it must not be used after `clear_global`.
const Palette& current() { return installed ? *installed : default_light; }

}  // namespace pimo::theme
