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
        s += " |" + std::string(p.shaped.text()) + "@" + std::to_string(p.start) + "-" + std::to_string(p.end) + ":" +
             std::to_string(p.x);
    }
    return s;
}

// Every line, with exact geometry: what was taken from the earlier layout must
// be where a fresh layout puts it.
inline void expect_same(const TextLayout& edited, const TextLayout& fresh, const std::string& what) {
    ASSERT_EQ(edited.lines().size(), fresh.lines().size()) << what;
    EXPECT_EQ(edited.height(), fresh.height()) << what;
    std::size_t i = 0;
    for (auto a = edited.lines().begin(), b = fresh.lines().begin(); i < fresh.lines().size(); ++a, ++b, ++i) {
        ASSERT_EQ(describe(*a), describe(*b)) << what << ", line " << i;
        ASSERT_EQ(describe(edited.lines()[i]), describe(*b)) << what << ", line " << i;
    }
}

}  // namespace pimo::layout
