/*
 * Finds the link at a text position, the pages that link to a given page and the unfinished "[["
 * before a caret, and decides which addresses may leave the program and in what form. Nothing is
 * kept between calls: each result is computed from the arguments alone. Both kinds of run go
 * through one template, while backlinks are found by comparing whole link strings. In the second
 * half, one function only judges an address and the other only rewrites one; neither calls the
 * other.
 */
#include "core/links.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "core/text.h"

namespace pimo::links {

namespace {

constexpr std::size_t kMaxQueryChars = 100;

// These overloads let the templates below read both run types alike, though one has its end as a
// method and the other as a field.
std::size_t run_start(const rich_text::Run& r) { return r.start; }
std::uint64_t run_end(const rich_text::Run& r) { return r.end(); }
std::size_t run_start(const rich_text::ByteRun& r) { return r.start; }
std::uint64_t run_end(const rich_text::ByteRun& r) { return r.end; }

template <class R>
const R* run_covering(std::span<const R> runs, std::size_t position) {
    // Ends are exclusive: a run from 3 to 7 covers 3 and 6 but not 7. The first match wins, and
    // the pointer returned leads into the caller's runs.
    const auto it = std::find_if(runs.begin(), runs.end(), [position](const R& r) {
        return run_start(r) <= position && position < run_end(r);
    });
    return it == runs.end() ? nullptr : &*it;
}

template <class R>
model::OptText link_around_in(std::span<const R> runs, std::size_t position) {
    // A covering run without a link does not end the search. Between two adjoining links the right
    // one wins.
    if (const R* r = run_covering(runs, position); r && r->link) return r->link;
    if (position > 0) {
        if (const R* r = run_covering(runs, position - 1); r && r->link) return r->link;
    }
    return std::nullopt;
}

bool links_to(const model::NotePage& page, std::string_view target) {
    for (const model::NoteBlock& block : page.blocks)
        for (const model::TextMark& mark : block.marks)
            if (mark.link && *mark.link == target) return true;
    return false;
}

}  // namespace

std::string page_link(std::string_view page_id) { return std::string(page_prefix) + std::string(page_id); }

model::OptText link_around(std::span<const rich_text::Run> runs, std::size_t position) {
    return link_around_in(runs, position);
}

model::OptText link_around(std::span<const rich_text::ByteRun> runs, std::size_t position) {
    return link_around_in(runs, position);
}

std::vector<Backlink> backlinks(const model::Workspace& workspace, std::string_view page_id) {
    std::vector<Backlink> out;
    // An empty id would make the bare prefix the target.
    if (page_id.empty()) return out;
    const std::string target = page_link(page_id);
    // The views borrow the ids of the workspace's pages, which stay unchanged during the call.
    std::unordered_set<std::string_view> added;
    for (const model::Notebook& notebook : workspace.notebooks)
        for (const model::NoteSection& section : notebook.sections)
            for (const model::PageRef& page : section.pages) {
                if (page->id == page_id || !links_to(*page, target)) continue;
                if (added.insert(page->id).second) out.push_back({page->id, page->title});
            }
    return out;
}

std::optional<Trigger> open_link(std::string_view text, std::size_t caret) {
    // Checked first because substr throws when it starts past the end, and a caret inside a
    // character would cut the query there.
    if (caret > text.size()) return std::nullopt;
    if (!text::is_char_boundary(text, caret)) return std::nullopt;
    const std::string_view before = text.substr(0, caret);
    const std::size_t lf = before.rfind('\n');
    const std::string_view line = before.substr(lf == std::string_view::npos ? 0 : lf + 1);
    // The last "[[" counts: "a[[[b" gives offset 2 and the query "b".
    const std::size_t open = line.rfind("[[");
    if (open == std::string_view::npos) return std::nullopt;
    const std::string_view query = line.substr(open + 2);
    if (query.find(']') != std::string_view::npos) return std::nullopt;
    if (text::char_count(query) > kMaxQueryChars) return std::nullopt;
    // The line is a view into the text, so the pointer difference is its byte offset. For
    // "ab\nc[[de" with the caret at 8, the line starts at 3 and the trigger at 4.
    return Trigger{static_cast<std::size_t>(line.data() - text.data()) + open, std::string(query)};
}

}  // namespace pimo::links

namespace pimo::interchange {

namespace {

// The scheme is followed by something that is not a further slash ("https:///x"
// and "https://" alone name no host).
bool has_host_after(std::string_view t, std::string_view scheme) {
    const std::string_view rest = t.substr(scheme.size());
    return !rest.empty() && rest.front() != '/';
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
    const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
    return std::ranges::equal(a, b, [&](char x, char y) { return lower(x) == lower(y); });
}

bool mail_field_kept(std::string_view field) {
    // Without "=" the whole field is the name. Names are not percent-decoded, so an encoded one is
    // dropped.
    const std::string_view name = field.substr(0, field.find('='));
    return std::ranges::any_of(std::array<std::string_view, 4>{"subject", "body", "cc", "bcc"},
                               [&](std::string_view kept) { return equal_ignoring_ascii_case(name, kept); });
}

}  // namespace

bool safe_link(std::string_view address) {
    // What reaches a browser, a mail client or an exported file must be one clean
    // token: no white space anywhere (the ends included, so there is nothing left
    // to trim), no control character (NUL included) and no broken UTF-8.
    if (!text::is_valid_utf8(address)) return false;
    for (std::size_t i = 0; i < address.size();) {
        const char32_t c = text::next_code_point(address, i);
        if (text::is_white_space(c) || text::is_control(c)) return false;
    }

    std::string t(address);
    // Only this copy is lowered, so schemes match in either case.
    std::transform(t.begin(), t.end(), t.begin(), [](char ch) { return ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch; });
    if (t.starts_with("https://")) return has_host_after(t, "https://");
    if (t.starts_with("http://")) return has_host_after(t, "http://");
    return t.starts_with("mailto:") && t.size() > std::string_view("mailto:").size();
}

std::string mail_fields_kept(std::string_view address) {
    constexpr std::string_view kScheme = "mailto:";
    if (address.size() < kScheme.size() || !equal_ignoring_ascii_case(address.substr(0, kScheme.size()), kScheme))
        return std::string(address);
    // Cut first, so that a "?" inside the fragment does not start a query.
    const std::string_view before_fragment = address.substr(0, address.find('#'));
    const std::size_t query = before_fragment.find('?');
    std::string kept(before_fragment.substr(0, query));
    if (query == std::string_view::npos) return kept;
    // Becomes "&" after the first kept field: "mailto:x?to=y&subject=a&body=b" gives
    // "mailto:x?subject=a&body=b". With no field kept, no "?" remains.
    char separator = '?';
    std::string_view rest = before_fragment.substr(query + 1);
    while (true) {
        const std::size_t end = rest.find('&');
        const std::string_view field = rest.substr(0, end);
        if (!field.empty() && mail_field_kept(field)) {
            kept += separator;
            kept += field;
            separator = '&';
        }
        // Must precede the next step: npos + 1 wraps to 0, which would remove nothing and loop
        // forever.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return kept;
}

}  // namespace pimo::interchange
