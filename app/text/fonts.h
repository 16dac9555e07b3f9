#pragma once
// Font names. Stored family names never change; `font_family` turns one into the
// family the program draws with (the system interface font for most), and the
// alias table turns that into a family installed with the application. The same
// table serves the window (through Qt's font substitutions) and the picture
// export (as fontconfig aliases).

#include <span>
#include <string>
#include <string_view>

#include <QFont>
#include <QStringList>
#include <QString>

namespace pimo::theme {

// The system interface font, as `font_family` names it.
inline constexpr std::string_view system_ui_font = ".SystemUIFont";

// The family to draw a stored family name in: one of the seventeen families kept
// as they are, "Georgia" for "Cambria", "Menlo" for "Consolas", else the system
// interface font. Matching is exact and case-sensitive.
std::string font_family(std::string_view family);

struct FontAlias {
    std::string_view family;     // a name `font_family` can give, or a stored name
    std::string_view installed;  // the installed family drawn in its place
};

// The alias table, in a fixed order.
std::span<const FontAlias> font_aliases();

// The installed family to draw a family name in: its alias, or the name itself.
QString display_family(std::string_view family);

// A font of this family (a name `font_family` gives, or any stored name), pixel
// size (fractional sizes allowed), weight and slant, resolved through the aliases.
QFont make_font(std::string_view family, double pixel_size, bool bold = false, bool italic = false);

// The interface font at a pixel size: the system interface font through the aliases.
QFont ui_font(double pixel_size, int weight = QFont::Normal);

// Registers the alias table as Qt font substitutions. Called once at start-up,
// after the application object exists.
void install_font_aliases();

// The alias table as a fontconfig configuration document, for renderers that
// resolve fonts through fontconfig themselves.
std::string fontconfig_aliases();

}  // namespace pimo::theme
