#pragma once
// Whether two layouts are the same to the last piece: a layout made from an
// earlier one against a fresh layout of the same text.

#include <gtest/gtest.h>

#include <string>

#include "app/text/layout.h"

namespace pimo::layout {

inline std::string describe(const Line& l) {
    std::string s = std::to_string(l.start) + "-" + std::to_string(l.end) + " y" + std::to_string(l.y) + " h" +
                    std::to_string(l.height) + " b" + std::to_string(l.baseline) + " x" + std::to_string(l.x);
    if (l.marker) s += " [" + std::string(l.marker->shaped.text()) + " " + std::to_string(l.marker->x) + "]";
    for (const Piece& p : l.pieces) {
        const Decoration& d = p.shaped.decoration();
        s += " |" + std::string(p.shaped.text()) + "@" + std::to_string(p.start) + "-" + std::to_string(p.end) + ":" +
             std::to_string(p.x) + " w" + std::to_string(p.width()) + " c" + std::to_string(d.color) + " u" +
             std::to_string(d.underline_from) + "-" + std::to_string(d.underline_to);
    }
    return s;
}

// Whether two lines hold the same pieces at the same places (what `describe`
// shows, without making its text for every line of a long note).
inline bool same_line(const Line& a, const Line& b) {
    if (a.start != b.start || a.end != b.end || a.y != b.y || a.height != b.height || a.baseline != b.baseline ||
        a.x != b.x || a.marker.has_value() != b.marker.has_value() || a.pieces.size() != b.pieces.size()) {
        return false;
    }
    if (a.marker && (a.marker->x != b.marker->x || a.marker->shaped.text() != b.marker->shaped.text())) return false;
    for (std::size_t k = 0; k < a.pieces.size(); ++k) {
        const Piece p = a.pieces[k], q = b.pieces[k];
        if (p.start != q.start || p.end != q.end || p.x != q.x || p.shaped.text() != q.shaped.text() ||
            p.width() != q.width() || !(p.shaped.decoration() == q.shaped.decoration())) {
            return false;
        }
    }
    return true;
}

// Every line, with exact geometry: what was taken from the earlier layout must
// be where a fresh layout puts it.
inline void expect_same(const TextLayout& edited, const TextLayout& fresh, const std::string& what) {
    ASSERT_EQ(edited.lines().size(), fresh.lines().size()) << what;
    EXPECT_EQ(edited.height(), fresh.height()) << what;
    std::size_t i = 0;
    for (auto a = edited.lines().begin(), b = fresh.lines().begin(); i < fresh.lines().size(); ++a, ++b, ++i) {
        const Line line = *b;
        if (!same_line(*a, line)) {
            ASSERT_EQ(describe(*a), describe(line)) << what << ", line " << i;
        }
        if (!same_line(edited.lines()[i], line)) {
            ASSERT_EQ(describe(edited.lines()[i]), describe(line)) << what << ", line " << i;
        }
    }
}

}  // namespace pimo::layout
