/*
 * Builds sessions for the surface tests and flattens paint operations into OpData, which can be
 * compared and printed. data_of() reduces the variant inside an Op to a kind, a rectangle, a
 * colour and a text, and only() and line_texts_of() narrow a list of these while keeping paint
 * order. The stream operator gives failed comparisons a readable form.
 */
#include "tests/app/surface/support.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace pimo::surface::test {

Session session_with(model::NotePage page, std::vector<model::NotePage> others, model::WorkspaceSettings settings) {
    model::Workspace workspace;
    workspace.settings = std::move(settings);
    model::Notebook notebook;
    model::NoteSection section;
    // The id must be copied before the page is moved into the section on the next line. It is also
    // set after the settings are taken over, so a selection in the caller's settings is replaced.
    workspace.settings.selected_page_id = page.id;
    section.pages.emplace_back(std::move(page));
    for (model::NotePage& other : others) section.pages.emplace_back(std::move(other));
    notebook.sections.push_back(std::move(section));
    workspace.notebooks.push_back(std::move(notebook));
    return Session(std::move(workspace));
}

std::ostream& operator<<(std::ostream& out, const OpData& op) {
    // Indexed by the value of Kind, so the names must stay in the order of its enumerators.
    static constexpr const char* names[] = {"Quad", "Path", "Text", "Line", "Image"};
    char colour[16];
    std::snprintf(colour, sizeof colour, "%08X", op.colour);
    return out << names[static_cast<int>(op.kind)] << " (" << op.rect.x << ", " << op.rect.y << ", " << op.rect.width
               << " x " << op.rect.height << ") #" << colour << " \"" << op.text << '"';
}

OpData data_of(const Op& op) {
    OpData d;
    if (const auto* q = std::get_if<Op::Quad>(&op.value)) {
        d.kind = Kind::Quad;
        d.rect = q->bounds;
        // A fill of zero counts as no fill, and the border's colour stands in for it.
        d.colour = q->fill != 0 ? q->fill : q->border;
    } else if (const auto* p = std::get_if<Op::Path>(&op.value)) {
        d.kind = Kind::Path;
        d.colour = p->color;
        if (!p->path.points.empty()) {
            // The box starts at the first point and not at zero, so it never stretches to the
            // origin. Points (3, 4) and (1, 9) give {1, 4, 2, 5}. A path without points keeps the
            // default rectangle.
            float x0 = p->path.points[0].x, x1 = x0, y0 = p->path.points[0].y, y1 = y0;
            for (const Point& pt : p->path.points) {
                x0 = std::min(x0, pt.x);
                x1 = std::max(x1, pt.x);
                y0 = std::min(y0, pt.y);
                y1 = std::max(y1, pt.y);
            }
            d.rect = {x0, y0, x1 - x0, y1 - y0};
        }
    } else if (const auto* t = std::get_if<Op::Text>(&op.value)) {
        d.kind = Kind::Text;
        d.rect = {t->origin.x, t->origin.y, 0, 0};
        for (const layout::Line& line : t->layout.lines()) {
            // The break is added before a line once there is text: "a", "" and "b" give "a\n\nb",
            // while empty lines at the very start leave no trace.
            if (!d.text.empty()) d.text += '\n';
            for (const layout::Piece& piece : line.pieces) d.text += piece.shaped.text();
        }
    } else if (const auto* l = std::get_if<Op::Line>(&op.value)) {
        d.kind = Kind::Line;
        d.rect = {l->origin.x, l->origin.y, 0, 0};
        d.colour = l->line.decoration().color;
        d.text = std::string(l->line.text());
    } else if (const auto* i = std::get_if<Op::Image>(&op.value)) {
        d.kind = Kind::Image;
        // Colour and text keep their defaults, so two different pictures in the same rectangle
        // compare equal.
        d.rect = i->rect;
    }
    return d;
}

std::vector<OpData> data_of(const std::vector<Op>& ops) {
    std::vector<OpData> out;
    for (const Op& op : ops) out.push_back(data_of(op));
    return out;
}

std::vector<OpData> only(const std::vector<OpData>& ops, Kind kind) {
    std::vector<OpData> out;
    std::copy_if(ops.begin(), ops.end(), std::back_inserter(out), [&](const OpData& d) { return d.kind == kind; });
    return out;
}

std::vector<std::string> line_texts_of(const std::vector<OpData>& ops) {
    std::vector<std::string> out;
    for (const OpData& d : only(ops, Kind::Line)) out.push_back(d.text);
    return out;
}

}  // namespace pimo::surface::test
