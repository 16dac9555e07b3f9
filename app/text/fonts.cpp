/*
 * Turns stored family names into fonts that can be drawn, in two steps: a stored name is first
 * reduced to a kept family or the interface font, then looked up in one constant alias table for
 * an installed family. The font builders do only the second step, so a caller wanting the
 * reduction runs it first. The same table also feeds Qt's substitutions and the fontconfig
 * document, which keeps window and export in agreement.
 */
#include "app/text/fonts.h"

#include <array>

namespace pimo::theme {

namespace {

// The size must match the names listed: a spare slot would be an empty name, and an empty family
// would then count as kept.
constexpr std::array<std::string_view, 17> kept_families{
    "Arial",        "Menlo",       "Monaco",      "Futura",       "Georgia",        "Verdana",
    "Palatino",     "Helvetica",   "Gill Sans",   "Avenir Next",  "Courier New",    "Baskerville",
    "Trebuchet MS", "Chalkboard SE", "Helvetica Neue", "Times New Roman", "American Typewriter",
};

constexpr std::string_view ui_sans = "DejaVu Sans";
constexpr std::string_view sans = "Liberation Sans";
constexpr std::string_view serif = "Liberation Serif";
constexpr std::string_view mono = "DejaVu Sans Mono";

// Searched from the top, so the first match wins. "Segoe UI" and "Times" match only when a stored
// name comes here directly, since `font_family` turns both into the interface font.
constexpr std::array<FontAlias, 12> aliases{{
    {system_ui_font, ui_sans},
    {"Segoe UI", ui_sans},
    {"Helvetica Neue", sans},
    {"Helvetica", sans},
    {"Arial", sans},
    {"Times New Roman", serif},
    {"Times", serif},
    {"Georgia", serif},
    {"Palatino", serif},
    {"Menlo", mono},
    {"Monaco", mono},
    {"Courier New", mono},
}};

QString to_qstring(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// Quotes stay as they are: the names go into element text, not into attributes.
void append_escaped(std::string& out, std::string_view s) {
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
}

}  // namespace

std::string font_family(std::string_view family) {
    for (std::string_view kept : kept_families) {
        if (family == kept) return std::string(family);
    }
    // Both replacements are themselves kept families, so running the result through again changes
    // nothing.
    if (family == "Cambria") return "Georgia";
    if (family == "Consolas") return "Menlo";
    return std::string(system_ui_font);
}

// The span views a constant array that lives as long as the program.
std::span<const FontAlias> font_aliases() { return aliases; }

QString display_family(std::string_view family) {
    // One lookup only; the installed name is not looked up again. A kept family without an alias,
    // such as "Futura", goes through unchanged.
    for (const FontAlias& a : aliases) {
        if (a.family == family) return to_qstring(a.installed);
    }
    return to_qstring(family);
}

QFont make_font(std::string_view family, double pixel_size, bool bold, bool italic) {
    QFont font;
    // The interface font stands behind every family, so a family that is not
    // installed draws like the rest of the window rather than in whatever fontconfig picks.
    QString display = display_family(family);
    // Avoids naming the interface font twice, as its own fallback.
    if (display == to_qstring(ui_sans)) {
        font.setFamilies(QStringList{display});
    } else {
        font.setFamilies(QStringList{display, to_qstring(ui_sans)});
    }
    // One point of the layout is one device-independent pixel (96 per inch).
    font.setPointSizeF(pixel_size * 72.0 / 96.0);
    // The size set above turns 16 pixels into 12 points.
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    // Unhinted outlines keep advances proportional to the size, so a layout at
    // any zoom is the same layout scaled.
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

QFont ui_font(double pixel_size, int weight) {
    QFont font = make_font(system_ui_font, pixel_size);
    // Replaces the normal weight `make_font` has set, which allows weights between its normal and
    // bold.
    font.setWeight(static_cast<QFont::Weight>(weight));
    return font;
}

// Serves fonts made from a bare family name; `make_font` resolves aliases itself.
void install_font_aliases() {
    for (const FontAlias& a : aliases) {
        QFont::insertSubstitution(to_qstring(a.family), to_qstring(a.installed));
    }
}

std::string fontconfig_aliases() {
    std::string out =
        "<?xml version=\"1.0\"?>\n"
        "<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
        "<fontconfig>\n";
    for (const FontAlias& a : aliases) {
        // Strong binding lets the installed family outrank weaker matches in fontconfig.
        out += "  <alias binding=\"strong\"><family>";
        append_escaped(out, a.family);
        out += "</family><prefer><family>";
        append_escaped(out, a.installed);
        out += "</family></prefer></alias>\n";
    }
    out += "</fontconfig>\n";
    return out;
}

}  // namespace pimo::theme
