/*
 * Checks how a stored font name becomes the font drawn on screen. A name first goes through
 * font_family, which settles on a known family or the system font, and an alias then turns that
 * into a family installed on the machine. The same aliases are checked in three places: the direct
 * lookup, Qt's substitutions and the fontconfig text. The results depend on the DejaVu and
 * Liberation fonts being installed.
 */
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QFontInfo>

#include "app/text/fonts.h"

using namespace pimo::theme;

TEST(FontFamily, KeepsTheSeventeenFamiliesAndMapsTheRest) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Arial", "Arial"},
        {"Menlo", "Menlo"},
        {"Monaco", "Monaco"},
        {"Futura", "Futura"},
        {"Georgia", "Georgia"},
        {"Verdana", "Verdana"},
        {"Palatino", "Palatino"},
        {"Helvetica", "Helvetica"},
        {"Gill Sans", "Gill Sans"},
        {"Avenir Next", "Avenir Next"},
        {"Courier New", "Courier New"},
        {"Baskerville", "Baskerville"},
        {"Trebuchet MS", "Trebuchet MS"},
        {"Chalkboard SE", "Chalkboard SE"},
        {"Helvetica Neue", "Helvetica Neue"},
        {"Times New Roman", "Times New Roman"},
        {"American Typewriter", "American Typewriter"},
        {"Cambria", "Georgia"},
        {"Consolas", "Menlo"},
        {"Segoe UI", ".SystemUIFont"},
        {"Calibri", ".SystemUIFont"},
        {"Open Sans", ".SystemUIFont"},
        {"helvetica", ".SystemUIFont"},
        {"Arial ", ".SystemUIFont"},
        {"", ".SystemUIFont"},
        {".SystemUIFont", ".SystemUIFont"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(font_family(in), out) << "'" << in << "'";
}

TEST(FontAliases, DrawTheMacFamiliesInTheInstalledOnes) {
    const std::pair<std::string_view, const char*> cases[] = {
        {".SystemUIFont", "DejaVu Sans"},       {"Segoe UI", "DejaVu Sans"},
        {"Helvetica Neue", "Liberation Sans"},  {"Arial", "Liberation Sans"},
        {"Times New Roman", "Liberation Serif"}, {"Georgia", "Liberation Serif"},
        {"Palatino", "Liberation Serif"},       {"Menlo", "DejaVu Sans Mono"},
        {"Courier New", "DejaVu Sans Mono"},    {"Futura", "Futura"},
    };
    // This compares names alone, so Futura, which has no alias, comes back unchanged even where no
    // such font is installed.
    for (const auto& [family, installed] : cases) EXPECT_EQ(display_family(family).toStdString(), installed) << family;
}

TEST(FontAliases, PointOnlyAtInstalledFamilies) {
    for (const FontAlias& a : font_aliases()) {
        // The length is passed along with the pointer, so the conversion needs no terminating
        // null.
        const QString installed = QString::fromUtf8(a.installed.data(), static_cast<qsizetype>(a.installed.size()));
        EXPECT_TRUE(QFontDatabase::hasFamily(installed)) << installed.toStdString();
    }
}

TEST(FontAliases, ResolveEveryStoredNameToAnInstalledFont) {
    // What the window really draws in, stored name by stored name.
    const std::pair<std::string_view, const char*> cases[] = {
        {"Segoe UI", "DejaVu Sans"},          {"Calibri", "DejaVu Sans"},
        {"Helvetica Neue", "Liberation Sans"}, {"Times New Roman", "Liberation Serif"},
        {"Consolas", "DejaVu Sans Mono"},     {"Cambria", "Liberation Serif"},
        {"Futura", "DejaVu Sans"},            {"Chalkboard SE", "DejaVu Sans"},
    };
    for (const auto& [stored, installed] : cases) {
        const QFont font = make_font(font_family(stored), 16);
        // QFont::family() would return the name asked for; QFontInfo tells which font was matched.
        // Cambria goes to Georgia and then to Liberation Serif, while Futura, without an alias,
        // ends in DejaVu Sans.
        EXPECT_EQ(QFontInfo(font).family().toStdString(), installed) << stored;
        // The size counts pixels, not points: 16 points at 96 dpi would give about 21 here.
        EXPECT_EQ(QFontInfo(font).pixelSize(), 16) << stored;
    }
}

TEST(FontAliases, AreAlsoQtSubstitutions) {
    // Qt keeps substitutions in lower case.
    EXPECT_EQ(QFont::substitute("Segoe UI").toLower().toStdString(), "dejavu sans");
    EXPECT_EQ(QFont::substitute("Menlo").toLower().toStdString(), "dejavu sans mono");
}

TEST(FontAliases, FormAFontconfigDocument) {
    const std::string xml = fontconfig_aliases();
    EXPECT_TRUE(xml.starts_with("<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"));
    EXPECT_TRUE(xml.ends_with("</fontconfig>\n"));
    // The strong binding lets the preferred family outrank weaker criteria such as language when
    // fontconfig sorts its matches.
    EXPECT_NE(xml.find("<alias binding=\"strong\"><family>Segoe UI</family><prefer><family>DejaVu Sans</family>"
                       "</prefer></alias>\n"),
              std::string::npos);
    EXPECT_NE(xml.find("<family>.SystemUIFont</family>"), std::string::npos);
}
