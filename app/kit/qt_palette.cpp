/*
 * Translates a theme palette into Qt's colour roles for the widgets Qt paints itself. The same
 * roles are set for the active, inactive and disabled groups; the groups differ only in their text
 * colours, which turn muted when disabled.
 */
#include "app/kit/qt_palette.h"

#include <QColor>

namespace pimo::theme {

QPalette qt_palette(const Palette& palette) {
    const auto color = [](Color argb) { return QColor::fromRgba(argb); };
    const QColor window = color(palette.background);
    const QColor text = color(palette.text);
    const QColor muted = color(palette.muted);
    const QColor border = color(palette.border);
    // Fusion shades bevels and scroll-bar grooves from these; on dark themes
    // lighter means more raised, on light ones darker means more sunken.
    const QColor raised = palette.dark ? window.lighter(130) : window;
    // The factors are percentages of brightness: `darker(112)` divides it by 1.12, and
    // `darker(130)` by 1.3.
    const QColor sunken = palette.dark ? window.darker(130) : window.darker(112);

    // Built from one colour, so that Qt derives a value for roles the loop does not set.
    QPalette qt(window);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        qt.setColor(group, QPalette::Window, window);
        qt.setColor(group, QPalette::WindowText, disabled ? muted : text);
        qt.setColor(group, QPalette::Base, window);
        qt.setColor(group, QPalette::AlternateBase, color(palette.panel));
        qt.setColor(group, QPalette::Text, disabled ? muted : text);
        qt.setColor(group, QPalette::PlaceholderText, muted);
        qt.setColor(group, QPalette::Button, color(palette.panel));
        qt.setColor(group, QPalette::ButtonText, disabled ? muted : text);
        qt.setColor(group, QPalette::BrightText, color(palette.on_accent));
        qt.setColor(group, QPalette::Highlight, color(palette.accent));
        qt.setColor(group, QPalette::HighlightedText, color(palette.on_accent));
        qt.setColor(group, QPalette::Link, color(palette.accent));
        qt.setColor(group, QPalette::LinkVisited, color(palette.accent));
        qt.setColor(group, QPalette::ToolTipBase, color(palette.panel));
        qt.setColor(group, QPalette::ToolTipText, text);
        // One step above `raised`: on a dark theme a window brightness of 40 becomes 52 for
        // Midlight and about 57 here. On a light theme Midlight is the window colour itself.
        qt.setColor(group, QPalette::Light, raised.lighter(110));
        qt.setColor(group, QPalette::Midlight, raised);
        qt.setColor(group, QPalette::Mid, border);
        qt.setColor(group, QPalette::Dark, sunken);
        qt.setColor(group, QPalette::Shadow, palette.dark ? QColor(0, 0, 0) : border.darker(150));
    }
    return qt;
}

}  // namespace pimo::theme
