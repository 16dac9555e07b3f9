#pragma once
// Links in notes: the link under a text position, the pages that link to a page,
// the "[[" trigger of page-link completion, and the one safety gate for opening
// or exporting an address as a live link.
//
// A page link is "pimo://page/" followed by the page id; other links are web or
// mail addresses typed by the user.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/rich_text.h"

namespace pimo::links {

inline constexpr std::string_view page_prefix = "pimo://page/";

// The link that targets a page.
std::string page_link(std::string_view page_id);

struct Backlink {
    std::string page_id;
    std::string page_title;

    friend bool operator==(const Backlink&, const Backlink&) = default;
};

// An unfinished page link being typed: the byte offset of its "[[" and the text
// between the "[[" and the caret.
struct Trigger {
    std::size_t start = 0;
    std::string query;

    friend bool operator==(const Trigger&, const Trigger&) = default;
};

// The link of the run covering the position, else of the run covering the
// position before it, so a caret just after a link still finds it. Runs and
// position count the same units (UTF-16 units, or bytes for byte runs).
model::OptText link_around(std::span<const rich_text::Run> runs, std::size_t position);
model::OptText link_around(std::span<const rich_text::ByteRun> runs, std::size_t position);

// The pages (outside the recycle bin) with a mark linking to the page, once each,
// in workspace order; never the page itself.
std::vector<Backlink> backlinks(const model::Workspace& workspace, std::string_view page_id);

// The completion trigger for a caret (a byte offset) typed after "[[" on its line,
// or none once the link is closed with "]" or the query passes 100 characters.
std::optional<Trigger> open_link(std::string_view text, std::size_t caret);

}  // namespace pimo::links

namespace pimo::interchange {

// True when the address may be opened or exported as a live link: an absolute
// https:, http: or mailto: address with no white space or control character.
// Page links are not safe in this sense; the window follows them itself.
bool safe_link(std::string_view address);

// What a mail program is handed for a mailto: address: the recipients and only
// the subject, body, cc and bcc fields, in their order; any other field (a "to"
// added behind the user's back, an "attach" some mail programs honour) and any
// fragment are left out. Other addresses come back unchanged.
std::string mail_fields_kept(std::string_view address);

}  // namespace pimo::interchange
