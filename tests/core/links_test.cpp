/*
 * Checks link lookup, backlink listing, the page-link completion trigger and address filtering by
 * giving each function small hand-built input and comparing the whole result. Helper functions
 * build the runs, blocks and pages, and each test makes its own, so no state passes from one test
 * to another. The completion cases form a parameterized suite with one named test per case, while
 * the address checks loop over a table and print the address that failed. The completion caret is
 * a byte offset, so cases with two-byte characters use positions larger than their character
 * count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/links.h"

namespace links = pimo::links;
namespace rich_text = pimo::rich_text;
using pimo::links::Backlink;
using pimo::links::Trigger;
using pimo::model::NoteBlock;
using pimo::model::Notebook;
using pimo::model::NotePage;
using pimo::model::NoteSection;
using pimo::model::OptText;
using pimo::model::TextMark;
using pimo::model::Workspace;

namespace {

// ---- The link under a position ----

std::vector<rich_text::Run> unit_runs(OptText first, OptText second) {
    // The last two numbers of a Run are its start and length: the first run covers positions 0 to
    // 2 and the second 3 and 4, so the text ends at 5. Position 3 is the shared border that the
    // tests probe.
    return {rich_text::Run{{}, std::move(first), 0, 3}, rich_text::Run{{}, std::move(second), 3, 2}};
}

TEST(LinkAround, FindsTheRunAtOrJustBeforeThePosition) {
    const auto left_linked = unit_runs("https://l.example", std::nullopt);
    EXPECT_EQ(links::link_around(left_linked, 0), "https://l.example");
    EXPECT_EQ(links::link_around(left_linked, 2), "https://l.example");
    EXPECT_EQ(links::link_around(left_linked, 3), "https://l.example");  // a caret just after the link
    // Position 4 is inside the unlinked second run and no longer touches the linked one. Only the
    // position directly behind a link still counts as being on it.
    EXPECT_EQ(links::link_around(left_linked, 4), std::nullopt);

    const auto right_linked = unit_runs(std::nullopt, "https://r.example");
    EXPECT_EQ(links::link_around(right_linked, 0), std::nullopt);
    // At the border the run starting at 3 supplies the link even though the run ending there has
    // none.
    EXPECT_EQ(links::link_around(right_linked, 3), "https://r.example");
    EXPECT_EQ(links::link_around(right_linked, 5), "https://r.example");  // the end of the text
    // One past the end of the text gives no link, while the end itself (5) still touches the last
    // run.
    EXPECT_EQ(links::link_around(right_linked, 6), std::nullopt);

    const auto both = unit_runs("https://l.example", "https://r.example");
    EXPECT_EQ(links::link_around(both, 3), "https://r.example");  // the covering run comes first
    EXPECT_EQ(links::link_around(std::vector<rich_text::Run>{}, 0), std::nullopt);
}

TEST(LinkAround, WorksOnByteRunsToo) {
    // A ByteRun holds start and end, not start and length: {4, 9} covers bytes 4 to 8, and 9 is
    // the caret position just behind it.
    const std::vector<rich_text::ByteRun> runs = {{0, 4, {}, std::nullopt}, {4, 9, {}, "pimo://page/abc"}};
    EXPECT_EQ(links::link_around(runs, 3), std::nullopt);
    EXPECT_EQ(links::link_around(runs, 4), "pimo://page/abc");
    EXPECT_EQ(links::link_around(runs, 9), "pimo://page/abc");
}

// ---- Backlinks ----

NoteBlock linking(std::vector<std::string> targets) {
    NoteBlock b;
    b.text = "some linked text";
    // Each target gets its own mark over the same first four positions of the text, so one block
    // can carry several links. The vector is taken by value, which lets the strings be moved out.
    for (auto& t : targets) b.marks.push_back(TextMark{0, 4, {}, std::move(t)});
    return b;
}

NotePage page(std::string id, std::string title, std::vector<NoteBlock> blocks = {}) {
    NotePage p;
    p.id = std::move(id);
    p.title = std::move(title);
    p.blocks = std::move(blocks);
    return p;
}

// Builds one workspace in which each page covers a different backlink rule, so the expected list
// in the tests also depends on the order in which pages, sections and notebooks are added here.
Workspace linked_workspace() {
    Workspace w;
    Notebook first;
    NoteSection a;
    a.pages.push_back(page("target", "Target", {linking({"pimo://page/target"})}));  // links to itself
    // Three links to the target, spread over two blocks, must still give a single entry.
    a.pages.push_back(page("p1", "Three links",
                           {linking({"pimo://page/target", "https://x.example"}),
                            linking({"pimo://page/target", "pimo://page/target"})}));
    // Three near misses for "target": a longer id, other letter case and a leading space. Only the
    // last address is an exact page link, and it names "other".
    a.pages.push_back(page("p2", "Other links", {linking({"pimo://page/targetx", "PIMO://PAGE/target",
                                                          " pimo://page/target", "pimo://page/other"})}));
    NoteSection b;
    b.pages.push_back(page("p3", "Later section", {linking({"pimo://page/target"})}));
    // The sections are copied into the notebook here, so pages added to a or b after this line
    // would not be part of the workspace.
    first.sections = {a, b};
    Notebook second;
    NoteSection c;
    // The first block has no marks, so the link is found only if the search goes on to later
    // blocks.
    c.pages.push_back(page("p4", "Second notebook", {NoteBlock{}, linking({"pimo://page/target"})}));
    second.sections = {c};
    w.notebooks = {first, second};
    // A page in the trash links to the target too, but is absent from the expected backlinks.
    w.trash.push_back({"section", pimo::model::now(), page("gone", "Deleted", {linking({"pimo://page/target"})})});
    return w;
}

TEST(Backlinks, ListsEachLinkingPageOnceInWorkspaceOrder) {
    EXPECT_EQ(links::backlinks(linked_workspace(), "target"),
              (std::vector<Backlink>{{"p1", "Three links"}, {"p3", "Later section"}, {"p4", "Second notebook"}}));
}

TEST(Backlinks, FindsNothingForAnEmptyOrUnlinkedId) {
    Workspace w = linked_workspace();
    EXPECT_TRUE(links::backlinks(w, "").empty());
    // Page p3 links to the target but nothing links to p3, so an outgoing link must not be
    // reported as a backlink.
    EXPECT_TRUE(links::backlinks(w, "p3").empty());
    EXPECT_EQ(links::backlinks(w, "other"), (std::vector<Backlink>{{"p2", "Other links"}}));
}

// Two pages share one id and both link to "t". The first in workspace order supplies the title of
// the single entry.
TEST(Backlinks, ListsAPageIdOnlyOnce) {
    Workspace w;
    Notebook n;
    NoteSection s;
    s.pages.push_back(page("dup", "First", {linking({"pimo://page/t"})}));
    s.pages.push_back(page("dup", "Second", {linking({"pimo://page/t"})}));
    n.sections = {s};
    w.notebooks = {n};
    EXPECT_EQ(links::backlinks(w, "t"), (std::vector<Backlink>{{"dup", "First"}}));
}

// ---- The "[[" completion trigger ----

struct OpenCase {
    // Becomes the last part of the test's name, so it must be unique in the suite and hold only
    // characters that GoogleTest accepts in names.
    const char* name;
    std::string text;
    std::size_t caret;
    std::optional<Trigger> expected;
};

class OpenLink : public ::testing::TestWithParam<OpenCase> {};

TEST_P(OpenLink, FindsTheUnfinishedPageLinkBeforeTheCaret) {
    const OpenCase& c = GetParam();
    EXPECT_EQ(links::open_link(c.text, c.caret), c.expected);
}

// Returns n characters that take 2n bytes, which lets the cases tell a limit in characters from a
// limit in bytes.
std::string chars(std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += "\u00E9";  // two bytes, one character
    return out;
}

// A trigger holds the offset of the opening brackets and the text from there to the caret: in "see
// [[Meet" with the caret at 10, the brackets are at 4 and the query is bytes 6 to 9. With three
// brackets the last pair counts, hence offset 1. A single "]" is enough to end the link. The
// length limit is 100 characters, not bytes: 100 two-byte characters put the caret at 2 + 200 =
// 202 and match, while 101 put it at 204 and do not.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenLink,
    ::testing::Values(OpenCase{"Query", "see [[Meet", 10, Trigger{4, "Meet"}},
                      OpenCase{"EmptyQuery", "see [[", 6, Trigger{4, ""}},
                      OpenCase{"CaretInsideTheQuery", "[[Meeting", 5, Trigger{0, "Mee"}},
                      OpenCase{"Closed", "[[a]b", 5, std::nullopt},
                      OpenCase{"ClosedAndReopened", "[[a]] and [[b", 13, Trigger{10, "b"}},
                      OpenCase{"TripleBracket", "[[[", 3, Trigger{1, ""}},
                      OpenCase{"SingleBracket", "x [a", 4, std::nullopt},
                      OpenCase{"EarlierLineDoesNotCount", "[[Meet\nmore", 11, std::nullopt},
                      OpenCase{"SameLineAfterALineFeed", "one\ntwo [[x", 11, Trigger{8, "x"}},
                      OpenCase{"BracketsSplitByTheCaret", "[[", 1, std::nullopt},
                      OpenCase{"HundredCharacters", "[[" + chars(100), 202, Trigger{0, chars(100)}},
                      OpenCase{"HundredAndOneCharacters", "[[" + chars(101), 204, std::nullopt},
                      OpenCase{"CaretInsideACharacter", "[[\u00E9", 3, std::nullopt},
                      OpenCase{"CaretPastTheEnd", "[[a", 4, std::nullopt},
                      OpenCase{"CarriageReturnDoesNotEndALine", "[[a\rb", 5, Trigger{0, "a\rb"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- Link safety ----

struct SafeCase {
    std::string address;
    bool safe;
};

TEST(SafeLink, AcceptsOnlyAbsoluteWebAndMailAddresses) {
    using namespace std::string_literals;
    // The s suffix on the NUL case keeps the full length of the literal. Without it the string
    // would end at the NUL and equal the first address, which is accepted.
    const std::vector<SafeCase> cases = {
        {"https://example.com", true},
        {"HTTPS://E", true},
        {"http://example.com/a?b=c#d", true},
        {"HtTp://x", true},
        {"mailto:a", true},
        {"MAILTO:someone@example.com", true},
        {"https://", false},
        {"http://", false},
        {"https:///etc/passwd", false},
        {"http:///x", false},
        {"https:/example.com", false},
        {"mailto:", false},
        {"ftp://example.com", false},
        {"javascript:alert(1)", false},
        {"file:///etc/passwd", false},
        {"pimo://page/abc", false},
        {"example.com", false},
        {"", false},
        {"https://exa mple.com", false},
        {"https://example.com ", false},
        {" https://example.com", false},
        {"https://example.com\t", false},
        {"https://example.com\u00A0", false},
        {"https://example\u2028.com", false},
        {"mailto:a\u3000", false},
        // Control characters, NUL included, never reach a browser.
        {"https://example.com\0.evil"s, false},
        {"https://example.com\x01", false},
        {"https://example.com\x1B[0m", false},
        {"https://example.com\x7F", false},
        {"https://example.com\u009B", false},
        // Nor does text that is not UTF-8.
        {"https://example.com/\xFF", false},
        {"https://example.com/\xC3", false},
        {"https://ex\u00E4mple.com/\u00FC", true},
    };
    for (const SafeCase& c : cases) EXPECT_EQ(pimo::interchange::safe_link(c.address), c.safe) << c.address;
}

// A mail program is handed the recipients and the subject, body, cc and bcc
// fields only: fields such as "to" or "attach" never reach it.
TEST(MailFieldsKept, PassesOnlyTheFourFieldsOfAMailAddress) {
    struct Case {
        const char* address;
        const char* kept;
    };
    // Field names match in any letter case and kept fields retain their spelling and order. Names
    // are compared whole and undecoded, so "subjects" and "%73ubject" are dropped, while "subject"
    // without a value stays. Empty fields and the fragment go too, and the "?" disappears when no
    // field is left. Addresses that do not start with "mailto:" come back unchanged.
    const Case cases[] = {
        {"mailto:a@example.com", "mailto:a@example.com"},
        {"mailto:a@example.com?subject=Hi&body=Text%20here", "mailto:a@example.com?subject=Hi&body=Text%20here"},
        {"mailto:a@example.com?cc=b@example.com&bcc=c@example.com", "mailto:a@example.com?cc=b@example.com&bcc=c@example.com"},
        {"MAILTO:a@example.com?Subject=Hi&BCC=c@example.com", "MAILTO:a@example.com?Subject=Hi&BCC=c@example.com"},
        {"mailto:a@example.com?attach=/home/u/.ssh/id_rsa", "mailto:a@example.com"},
        {"mailto:a@example.com?to=evil@example.com&subject=Hi", "mailto:a@example.com?subject=Hi"},
        {"mailto:a@example.com?subject=Hi&attachment=%2Fetc%2Fpasswd&body=x", "mailto:a@example.com?subject=Hi&body=x"},
        {"mailto:a@example.com?%73ubject=Hi", "mailto:a@example.com"},
        {"mailto:a@example.com?subjects=Hi&bodyx=1&subject", "mailto:a@example.com?subject"},
        {"mailto:a@example.com?&&subject=Hi&", "mailto:a@example.com?subject=Hi"},
        {"mailto:a@example.com?", "mailto:a@example.com"},
        {"mailto:a@example.com?subject=Hi#frag&attach=x", "mailto:a@example.com?subject=Hi"},
        {"https://example.com/?attach=x#top", "https://example.com/?attach=x#top"},
        {"mail:a?attach=x", "mail:a?attach=x"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(pimo::interchange::mail_fields_kept(c.address), c.kept) << c.address;
}

}  // namespace
