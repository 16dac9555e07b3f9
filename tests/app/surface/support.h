#pragma once
// Helpers of the surface tests: a session holding one page, and paint
// operations reduced to plain data (kind, rectangle, colour, text) to compare.

#include <iosfwd>
#include <string>
#include <vector>

#include "app/surface/ops.h"
#include "core/model.h"
#include "core/session.h"

namespace pimo::surface::test {

// A workspace of one notebook and one section holding the page, which is
// selected, followed by the other pages.
Session session_with(model::NotePage page, std::vector<model::NotePage> others = {},
                     model::WorkspaceSettings settings = {});

enum class Kind { Quad, Path, Text, Line, Image };

struct OpData {
    Kind kind = Kind::Quad;
    model::Rect rect;  // bounds of a quad or image; origin of a text or line; box of a path's points
    Color colour = 0;  // fill of a quad (else its border), colour of a path or line
    std::string text;  // a line's text; the lines of a text joined by "\n"

    friend bool operator==(const OpData&, const OpData&) = default;
};
std::ostream& operator<<(std::ostream& out, const OpData& op);

OpData data_of(const Op& op);
std::vector<OpData> data_of(const std::vector<Op>& ops);
// The operations of one kind.
std::vector<OpData> only(const std::vector<OpData>& ops, Kind kind);
// The texts of the line operations, in order.
std::vector<std::string> line_texts_of(const std::vector<OpData>& ops);

}  // namespace pimo::surface::test
