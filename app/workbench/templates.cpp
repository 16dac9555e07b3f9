// Page templates and their insertion into the current section.

#include "app/workbench/templates.h"

#include <cstdio>
#include <string>

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"
#include "core/sample.h"

namespace pimo::workbench {

namespace templates {

namespace {

// Builds a new page in code from a template number and puts it into the current section. The page
// is complete, with its dates, paper and blocks, before the session receives it, so inserting it
// is one step. Navigation follows only once the insertion has succeeded.
constexpr model::Color kAccent = 0xFF7030A0;
constexpr model::Color kInk = 0xFF242424;

model::NoteBlock to_do(std::string text, float y) {
    model::NoteBlock block;
    block.kind = model::BlockKind::Checklist;
    block.text = std::move(text);
    block.x = 48.0f;
    block.y = y;
    block.width = 640.0f;
    block.height = 46.0f;
    return block;
}

}  // namespace

// Turns the timestamp into a local day number first and splits that into year, month and day.
// Padding keeps the width steady: 5 March 2024 becomes 2024-03-05.
std::string local_date(const model::Timestamp& t) {
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    model::timestamp::civil_from_days(model::timestamp::local_day(t), year, month, day);
    char text[24];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u", static_cast<long long>(year), month, day);
    return text;
}

// Index 0 and any number without a case give a page with the two times set but no title or blocks
// added.
model::NotePage page(std::size_t index, const model::Timestamp& made) {
    model::NotePage page;
    page.created = made;
    page.modified = made;
    switch (index) {
        case 1:
            page.title = "Meeting notes";
            page.blocks.push_back(sample::text("Meeting objective", true, kAccent, 48, 145, 640, 48, 24));
            page.blocks.push_back(sample::text("Attendees:\nDate: " + local_date(made) + "\nLocation:", false, kInk,
                                               48, 210, 640, 115, 16));
            page.blocks.push_back(sample::text("Discussion notes", true, kInk, 48, 360, 640, 48, 22));
            page.blocks.push_back(
                sample::table({{"Action item", "Owner", "Due date"}, {"", "", ""}, {"", "", ""}, {"", "", ""}}, 490, 720));
            break;
        case 2: {
            page.title = "Project checklist";
            page.blocks.push_back(sample::text("From idea to done", true, kAccent, 48, 145, 640, 48, 24));
            // Steps start at 225 and move down by 56, giving 225, 281, 337, 393 and 449. A to-do
            // is 46 high, so 10 stays free between two of them; change both numbers together.
            float y = 225.0f;
            for (const char* step :
                 {"Define the goal", "Gather research", "Build a first version", "Review and refine", "Share the result"}) {
                page.blocks.push_back(to_do(step, y));
                y += 56.0f;
            }
            break;
        }
        case 3:
            page.title = "Ideas and sketches";
            page.paper = model::PaperStyle::Dots;
            page.blocks.push_back(sample::text("What could we make possible?", true, kAccent, 48, 145, 680, 60, 26));
            break;
        default:
            break;  // the blank page
    }
    return page;
}

}  // namespace templates

// With no current section a notebook is added first. sync_section has to run before the section is
// asked for again, and if there is still none the template is not inserted.
Result<void> Workbench::apply_template(std::size_t index) {
    auto section = current_section_id();
    if (!section) {
        if (auto added = session.add_notebook("My notebook"); !added) return std::unexpected(added.error());
        sync_section();
        section = current_section_id();
        if (!section) return std::unexpected(Error{"Create a section first."});
    }
    auto inserted = session.insert_page(*section, "New page from template", templates::page(index, clock().wall()));
    if (!inserted) return std::unexpected(inserted.error());
    navigate(*inserted);
    return {};
}

}  // namespace pimo::workbench
