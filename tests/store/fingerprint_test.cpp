/*
 * Pins down which parts of a page count towards its fingerprint. Two tables pair a name with a
 * small change: the changes in the first must leave the hash as it was, those in the second must
 * alter it. A change is applied to a fresh copy of one known page and the hash is compared with
 * the one taken beforehand, with the name labelling a failure. The other tests cover an empty
 * page, attached data and equal content under another page id.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "store/fingerprint.h"
#include "tests/store/support.h"

using namespace pimo;
using namespace pimo::store;

namespace {

// Returns a copy, so tests may change it freely. The tables index into it unchecked: it needs two
// blocks, two strokes of which the second has two points, one version, and on the first block a
// mark and two tags.
model::NotePage content_page() {
    auto w = support::small_workspace();
    return *w.notebooks[0].sections[0].pages[0];
}

}  // namespace

TEST(Fingerprint, OfAnEmptyPageIsTheHashOfTheTwoSeparators) {
    model::NotePage page;
    // The other tests compare hashes made in the same run and would not notice a different hash
    // function. This fixed number does.
    EXPECT_EQ(fingerprint(page), 0xec0339d865e6c951ull);
}

TEST(Fingerprint, LeavesOutThePageRow) {
    const model::NotePage base = content_page();
    const std::uint64_t before = fingerprint(base);
    // Some of these are content all the same: the look and points of a free stroke and the text of
    // a version can change in place without moving the fingerprint. It cannot be used to notice
    // such edits; adding, removing or reordering strokes is what the next test shows it does
    // notice.
    const std::vector<std::pair<const char*, std::function<void(model::NotePage&)>>> changes = {
        {"title", [](auto& p) { p.title = "Renamed"; }},
        {"level", [](auto& p) { p.level = 2; }},
        {"favourite", [](auto& p) { p.is_favorite = !p.is_favorite; }},
        {"collapsed", [](auto& p) { p.is_collapsed = !p.is_collapsed; }},
        {"paper", [](auto& p) { p.paper = model::PaperStyle::Grid; }},
        {"paper colour", [](auto& p) { p.paper_color = 0xFF000000; }},
        {"times", [](auto& p) { p.modified = support::at(99999); }},
        {"free stroke colour", [](auto& p) { p.ink[0].color = 0xFF0000FF; }},
        {"free stroke width", [](auto& p) { p.ink[0].width = 9.0f; }},
        {"free stroke tool", [](auto& p) { p.ink[0].tool = model::DrawingTool::Highlighter; }},
        {"free stroke points", [](auto& p) { p.ink[0].points.pop_back(); }},
        {"connector colour", [](auto& p) { p.ink[1].color = 0xFF0000FF; }},
        {"connector width", [](auto& p) { p.ink[1].width = 7.0f; }},
        {"connector pressure", [](auto& p) { p.ink[1].points[0].pressure = 0.9f; }},
        {"version description", [](auto& p) { p.versions[0].description = "Other"; }},
        {"version text", [](auto& p) { p.versions[0].json = "{}"; }},
        {"version time", [](auto& p) { p.versions[0].created = support::at(1); }},
    };
    for (const auto& [name, change] : changes) {
        // Starting from base again keeps the changes from adding up, so a failure belongs to the
        // named change alone.
        model::NotePage page = base;
        change(page);
        EXPECT_EQ(fingerprint(page), before) << name;
    }
}

TEST(Fingerprint, FollowsEverythingTheContentWriterCanChange) {
    const model::NotePage base = content_page();
    const std::uint64_t before = fingerprint(base);
    // A change must differ from what the small workspace already holds, or the hash rightly stays
    // the same and the case fails. Some are chosen to be hard to see: nextafter moves y by the
    // smallest step a float can take, and the single tag "workété" has the same letters as "work"
    // followed by "été", so the boundary between tags has to count.
    const std::vector<std::pair<const char*, std::function<void(model::NotePage&)>>> changes = {
        {"x", [](auto& p) { p.blocks[0].x += 0.5f; }},
        {"y", [](auto& p) { p.blocks[0].y = std::nextafter(p.blocks[0].y, 1e9f); }},
        {"width", [](auto& p) { p.blocks[0].width += 1.0f; }},
        {"height", [](auto& p) { p.blocks[0].height += 1.0f; }},
        {"x of -0.0", [](auto& p) {
             // Zero and minus zero compare equal as floats but differ in the sign bit. This only
             // sets the values up; the loop below makes the comparison.
             p.blocks[0].x = 0.0f;
             p.blocks[1].x = -0.0f;
         }},
        {"kind", [](auto& p) { p.blocks[0].kind = model::BlockKind::Heading; }},
        {"text", [](auto& p) { p.blocks[0].text += "!"; }},
        {"font", [](auto& p) { p.blocks[0].format.mut().font_family = "Arial"; }},
        {"size", [](auto& p) { p.blocks[0].format.mut().font_size = 17.0f; }},
        {"bold", [](auto& p) { p.blocks[0].format.mut().bold = true; }},
        {"italic", [](auto& p) { p.blocks[0].format.mut().italic = true; }},
        {"underline", [](auto& p) { p.blocks[0].format.mut().underline = true; }},
        {"strike", [](auto& p) { p.blocks[0].format.mut().strike = true; }},
        {"colour", [](auto& p) { p.blocks[0].format.mut().color = 1; }},
        {"highlight", [](auto& p) { p.blocks[0].format.mut().highlight = 1; }},
        {"alignment", [](auto& p) { p.blocks[0].format.mut().alignment = 2; }},
        {"bullets", [](auto& p) { p.blocks[0].format.mut().bullets = true; }},
        {"numbered", [](auto& p) { p.blocks[0].format.mut().numbered = true; }},
        {"mark start", [](auto& p) { p.blocks[0].marks[0].start = 1; }},
        {"mark length", [](auto& p) { p.blocks[0].marks[0].length = 1; }},
        {"mark link", [](auto& p) { p.blocks[0].marks[0].link.reset(); }},
        {"mark format", [](auto& p) { p.blocks[0].marks[0].format.mut().bold = true; }},
        {"no marks", [](auto& p) { p.blocks[0].marks.clear(); }},
        {"checked", [](auto& p) { p.blocks[0].checked = true; }},
        {"tag", [](auto& p) { p.blocks[0].tags[1] = "ete"; }},
        {"tag moved into the next", [](auto& p) { p.blocks[0].tags = {"workété"}; }},
        {"cells", [](auto& p) { p.blocks[0].cells = {{"a"}}; }},
        {"empty row", [](auto& p) { p.blocks[0].cells = {{}}; }},
        {"file name", [](auto& p) { p.blocks[0].file_name = "a.txt"; }},
        {"media type", [](auto& p) { p.blocks[0].media_type = "text/plain"; }},
        {"bytes added", [](auto& p) { p.blocks[0].data = model::Data(model::Data::Buffer{}); }},
        {"container order", [](auto& p) { std::swap(p.blocks[0], p.blocks[1]); }},
        {"container removed", [](auto& p) { p.blocks.pop_back(); }},
        {"free stroke added", [](auto& p) { p.ink.push_back(p.ink[0]), p.ink.back().id = "stroke-9"; }},
        {"stroke order", [](auto& p) { std::swap(p.ink[0], p.ink[1]); }},
        {"stroke erased", [](auto& p) { p.ink.erase(p.ink.begin()); }},
        {"connector rerouted", [](auto& p) { p.ink[1].points[1].y += 1.0f; }},
        {"connector end", [](auto& p) { p.ink[1].to_block_id = "block-3"; }},
        {"connector arrow", [](auto& p) { p.ink[1].arrow_end = false; }},
        {"version added", [](auto& p) { p.versions.push_back(p.versions[0]), p.versions.back().id = "version-2"; }},
        {"version removed", [](auto& p) { p.versions.clear(); }},
        {"version id", [](auto& p) { p.versions[0].id = "version-3"; }},
    };
    for (const auto& [name, change] : changes) {
        model::NotePage page = base;
        change(page);
        // This change touches two blocks, so differing from the original hash would prove nothing
        // about the sign. The comparison is made with a copy that differs in that sign alone.
        if (std::string(name) == "x of -0.0") {
            model::NotePage positive = page;
            positive.blocks[1].x = 0.0f;
            EXPECT_NE(fingerprint(page), fingerprint(positive)) << name;
            continue;
        }
        EXPECT_NE(fingerprint(page), before) << name;
    }
}

TEST(Fingerprint, BytesAreNeverReadButTheirPresenceAndSizeCount) {
    model::NotePage page = content_page();
    // 100 bytes of 7 and 100 bytes of 8 give one hash, while 101 bytes give another. Data replaced
    // by other data of equal size therefore goes unnoticed by the fingerprint.
    page.blocks[0].data = model::Data(model::Data::Buffer(100, 7));
    const std::uint64_t hundred = fingerprint(page);
    page.blocks[0].data = model::Data(model::Data::Buffer(100, 8));
    EXPECT_EQ(fingerprint(page), hundred);
    page.blocks[0].data = model::Data(model::Data::Buffer(101, 7));
    EXPECT_NE(fingerprint(page), hundred);
    page.blocks[0].data = model::Data();
    const std::uint64_t none = fingerprint(page);
    EXPECT_NE(none, hundred);
    // No data and an empty buffer both have zero bytes, so a hash of the size alone would confuse
    // them; presence has to count separately.
    page.blocks[0].data = model::Data(model::Data::Buffer{});
    EXPECT_NE(fingerprint(page), none);
}

TEST(Fingerprint, IsTheSameForEqualContentWhateverThePage) {
    model::NotePage a = content_page();
    model::NotePage b = a;
    // The page's own id is not part of the hash, so two pages with the same content share a
    // fingerprint and it cannot serve to identify a page.
    b.id = "another";
    b.title = "Another";
    EXPECT_EQ(fingerprint(a), fingerprint(b));
}
