/*
 * Checks searching and replacing text across a workspace through Session, plus the folded-text
 * index used for searching. Builders make small workspaces on top of standard(), a test runs a
 * Query on them, and summary() turns the hits into one string that can be compared at a glance.
 * Parameterised suites take their cases from tables of query settings and expected strings.
 * Positions and lengths in hits count UTF-16 units, while the index records byte ends in its
 * folded UTF-8 copy. The replace tests also compare the workspace, the undo entries and the change
 * list before and after, so a refused or failed call must leave all three as they were.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/rich_text.h"
#include "core/session.h"
#include "core/text.h"
#include "tests/core/session_support.h"

namespace pimo {
namespace {

using namespace testing;

// A fixed moment in the past, so that a page whose modified stamp still equals it has not been
// touched since put(), and one that differs has been.
model::Timestamp long_ago() {
    model::Timestamp t;
    t.utc_seconds = 1'600'000'000;
    return t;
}

// Looks through the notebooks first and then the recycle bin, so fixtures can also edit deleted
// pages such as t1. mut() is called on the matching page alone. The reference points into w, so w
// must outlive it.
model::NotePage& page_of(model::Workspace& w, std::string_view id) {
    for (auto& notebook : w.notebooks)
        for (auto& section : notebook.sections)
            for (auto& page : section.pages)
                if (page->id == id) return page.mut();
    for (auto& deleted : w.trash)
        if (deleted.page->id == id) return deleted.page.mut();
    // An unknown id throws, so a mistyped id fails the test instead of leaving a fixture quietly
    // incomplete.
    throw std::logic_error("no page " + std::string(id));
}

// The id and kind come from block(), and the other fields keep what block() sets. The replace
// tests count on its height of 100.
model::NoteBlock text_block(std::string id, std::string text, model::BlockKind kind = model::BlockKind::Text) {
    auto b = block(std::move(id), kind);
    b.text = std::move(text);
    return b;
}

// A checklist container; checked decides whether the open or the completed to-do filter accepts
// it.
model::NoteBlock todo(std::string id, std::string text, bool checked) {
    auto b = text_block(std::move(id), std::move(text), model::BlockKind::Checklist);
    b.checked = checked;
    return b;
}

// Cells are given as rows of columns, and rows may differ in length. The container's own text
// stays as block() leaves it, so matches come from the cells unless a test sets text as well.
model::NoteBlock table(std::string id, std::vector<std::vector<std::string>> cells) {
    auto b = block(std::move(id), model::BlockKind::Table);
    b.cells = std::move(cells);
    return b;
}

// Places containers on a page, one below the other, and dates the page long ago.
void put(model::Workspace& w, std::string_view page_id, std::vector<model::NoteBlock> blocks) {
    auto& page = page_of(w, page_id);
    // Tops are 100, 250, 400 and so on, in the order given. That order is also the order in which
    // the tests expect hits within a page.
    float y = 100;
    for (auto& b : blocks) {
        b.y = y;
        y += 150;
    }
    // Earlier containers of the page are dropped, but its title stays, so a title may be set
    // before or after this call.
    page.blocks = std::move(blocks);
    page.modified = long_ago();
}

// Sets the text alone; scope, filter, flags and limit keep the defaults of Query. The tests rely
// on these defaults covering all notebooks, all content and folded case.
Query query(std::string text) {
    Query q;
    q.text = std::move(text);
    return q;
}

// One hit as "page:container[row,column]@start+length"; "-" for no container, and
// no position for hits without one.
std::string summary(const std::vector<Hit>& hits) {
    std::string out;
    for (const auto& hit : hits) {
        if (!out.empty()) out += ' ';
        out += hit.page_id + ":" + hit.block_id.value_or("-");
        if (hit.cell) out += "[" + std::to_string(hit.cell->first) + "," + std::to_string(hit.cell->second) + "]";
        if (hit.start) out += "@" + std::to_string(*hit.start) + "+" + std::to_string(hit.length);
    }
    return out;
}

// Answers every key with no text, so hits in tests that use it come from typed content alone.
const RecognizedText nothing_recognized = [](std::string_view) { return std::optional<std::string>(); };

// The returned callback owns the map, so it can outlive the argument. std::less<> lets find() take
// the string_view key without building a string first.
RecognizedText recognizing(std::map<std::string, std::string, std::less<>> texts) {
    return [texts = std::move(texts)](std::string_view key) -> std::optional<std::string> {
        const auto found = texts.find(key);
        if (found == texts.end()) return std::nullopt;
        return found->second;
    };
}

// "apple" in one note on pages a and b (section s1), f (s2), g (s4) and the recycle bin.
model::Workspace orchard() {
    auto w = standard();
    for (const char* id : {"a", "b", "f", "g", "t1"}) put(w, id, {text_block(std::string("x") + id, "apple")});
    return w;
}

// ---------------------------------------------------------------------------------
// Search

struct ScopeCase {
    const char* name;
    SearchScope scope;
    model::OptText scope_id;
    std::string expected;
};

class SearchScopes : public ::testing::TestWithParam<ScopeCase> {};

// Checks the order as well as the set of pages, since the summary lists hits in the order they
// were returned.
TEST_P(SearchScopes, VisitOnlyPagesInScopeInWorkspaceOrder) {
    const auto& c = GetParam();
    Session session(orchard());
    auto q = query("apple");
    q.scope = c.scope;
    q.scope_id = c.scope_id;
    EXPECT_EQ(summary(session.search_including(q, nothing_recognized)), c.expected);
}

// An id that is absent or does not fit the scope gives no hits; it does not widen the search to
// everything. With AllNotebooks the id is ignored, so "n2" still finds pages of the first
// notebook. The last argument names each case, and GoogleTest accepts only letters, digits and
// underscores there, unique within the suite.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchScopes,
    ::testing::Values(
        ScopeCase{"AllNotebooks", SearchScope::AllNotebooks, std::nullopt, "a:xa@0+5 b:xb@0+5 f:xf@0+5 g:xg@0+5"},
        ScopeCase{"AllNotebooksIgnoresTheId", SearchScope::AllNotebooks, "n2", "a:xa@0+5 b:xb@0+5 f:xf@0+5 g:xg@0+5"},
        ScopeCase{"FirstNotebook", SearchScope::ThisNotebook, "n1", "a:xa@0+5 b:xb@0+5 f:xf@0+5"},
        ScopeCase{"SecondNotebook", SearchScope::ThisNotebook, "n2", "g:xg@0+5"},
        ScopeCase{"Section", SearchScope::ThisSection, "s1", "a:xa@0+5 b:xb@0+5"},
        ScopeCase{"SectionInGroup", SearchScope::ThisSection, "s2", "f:xf@0+5"},
        ScopeCase{"Page", SearchScope::ThisPage, "g", "g:xg@0+5"},
        ScopeCase{"MissingScope", SearchScope::ThisSection, "missing-scope", ""},
        ScopeCase{"NoScopeId", SearchScope::ThisNotebook, std::nullopt, ""},
        ScopeCase{"NotebookIdIsNoSection", SearchScope::ThisSection, "n1", ""},
        ScopeCase{"SectionIdIsNoPage", SearchScope::ThisPage, "s1", ""},
        ScopeCase{"RecycleBinIsNotSearched", SearchScope::ThisPage, "t1", "" }),
    [](const auto& info) { return std::string(info.param.name); });

// Page b holds every kind of content "apple" can be found in.
model::Workspace pantry() {
    auto w = standard();
    auto tagged = text_block("tg", "no fruit here");
    tagged.tags = {"fruit", "Apple"};
    put(w, "b",
        {text_block("t", "An apple pie"), todo("o", "apple crumble", false), todo("done", "apple juice", true),
         table("tb", {{"pear", "green apple"}}), tagged, block("p", model::BlockKind::Image),
         todo("o2", "buy milk", false)});
    page_of(w, "b").title = "Apple recipes";
    return w;
}

// Picture keys carry the container id and ink keys the page id. The entry for t1 would produce a
// hit if handwriting in the recycle bin were searched, so its absence from the results is part of
// the test.
const RecognizedText pantry_recognized =
    recognizing({{"picture:p", "a photo of an apple"}, {"ink:b", "apple scribble"}, {"ink:t1", "apple"}});

// include_titles is varied only for AllContent; the other filters run with it switched on to show
// that they leave the title out even though "Apple recipes" matches.
struct FilterCase {
    const char* name;
    ContentFilter filter;
    std::string text;
    bool include_titles;
    std::string expected;
};

class SearchFilters : public ::testing::TestWithParam<FilterCase> {};

// Hits come as title first, then containers in page order, then handwriting. The first and last
// hit of the full list both have no container, and only the title hit carries a position.
TEST_P(SearchFilters, GiveOneHitPerTitleContainerAndSource) {
    const auto& c = GetParam();
    Session session(pantry());
    auto q = query(c.text);
    q.filter = c.filter;
    q.include_titles = c.include_titles;
    EXPECT_EQ(summary(session.search_including(q, pantry_recognized)), c.expected);
}

// An empty query means "list them" for the two to-do filters, giving a zero-length hit at 0 for
// each to-do in that state. For all content and for tags it finds nothing. "juice" starts at unit
// 6 of "apple juice", hence @6+5.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFilters,
    ::testing::Values(
        FilterCase{"AllContent", ContentFilter::AllContent, "apple", true,
                   "b:-@0+5 b:t@3+5 b:o@0+5 b:done@0+5 b:tb[0,1]@6+5 b:tg b:p b:-"},
        FilterCase{"AllContentWithoutTitles", ContentFilter::AllContent, "apple", false,
                   "b:t@3+5 b:o@0+5 b:done@0+5 b:tb[0,1]@6+5 b:tg b:p b:-"},
        FilterCase{"TagsOnly", ContentFilter::TagsOnly, "apple", true, "b:tg"},
        FilterCase{"OpenToDos", ContentFilter::OpenToDos, "apple", true, "b:o@0+5"},
        FilterCase{"CompletedToDos", ContentFilter::CompletedToDos, "juice", true, "b:done@6+5"},
        FilterCase{"OpenToDosOfEmptyQuery", ContentFilter::OpenToDos, "", true, "b:o@0+0 b:o2@0+0"},
        FilterCase{"CompletedToDosOfEmptyQuery", ContentFilter::CompletedToDos, "", true, "b:done@0+0"},
        FilterCase{"EmptyQueryFindsNothing", ContentFilter::AllContent, "", true, ""},
        FilterCase{"EmptyTagQueryFindsNothing", ContentFilter::TagsOnly, "", true, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each case searches the same two notes, so a changed result comes from the needle or the two
// flags.
struct FlagCase {
    const char* name;
    std::string needle;
    bool match_case;
    bool whole_words;
    std::string expected;
};

class SearchFlags : public ::testing::TestWithParam<FlagCase> {};

// Page a tests the flags on three spellings of one word, starting at units 0, 12 and 22. Page g
// tests accents, an emoji and a combining mark. Only the first match of a text is reported, so a
// flag that rejects one spelling moves the hit to the next that fits.
TEST_P(SearchFlags, DecideTheFirstMatchOfAText) {
    const auto& c = GetParam();
    auto w = standard();
    put(w, "a", {text_block("x", "Applesauce, apple and APPLE pie")});
    put(w, "g", {text_block("y", "L'\u00E9cole \u00E0 Z\u00FCrich \U0001F600 stra\u00DFe, cat\u0301")});
    Session session(w);
    auto q = query(c.needle);
    q.match_case = c.match_case;
    q.whole_words = c.whole_words;
    EXPECT_EQ(summary(session.search_including(q, nothing_recognized)), c.expected);
}

// For "apple" with whole words, the start of "Applesauce" is rejected and the hit moves to 12.
// Folding works on single units, so sharp s does not equal "SS". The emoji fills units 17 and 18,
// which puts the following word at 20. The combining accent after "cat" counts as part of the
// word, so a whole-word search for "cat" fails although a plain one finds it at 28.
INSTANTIATE_TEST_SUITE_P(
    Cases, SearchFlags,
    ::testing::Values(FlagCase{"CaseFolded", "apple", false, false, "a:x@0+5"},
                      FlagCase{"MatchCase", "apple", true, false, "a:x@12+5"},
                      FlagCase{"WholeWords", "apple", false, true, "a:x@12+5"},
                      FlagCase{"UpperMatchCase", "APPLE", true, false, "a:x@22+5"},
                      FlagCase{"BothFlags", "APPLE", true, true, "a:x@22+5"},
                      FlagCase{"WholeLongerWord", "applesauce", false, true, "a:x@0+10"},
                      FlagCase{"PartOfAWordOnly", "sauce", false, true, ""},
                      FlagCase{"AccentedCapitals", "\u00C9COLE", false, false, "g:y@2+5"},
                      FlagCase{"AccentedCapitalsMatchCase", "\u00C9COLE", true, false, ""},
                      FlagCase{"Umlaut", "Z\u00DCRICH", false, true, "g:y@10+6"},
                      FlagCase{"EmojiTakesTwoUnits", "\U0001F600", false, false, "g:y@17+2"},
                      FlagCase{"SharpSIsNotDoubleS", "STRASSE", false, false, ""},
                      FlagCase{"SharpSStaysItself", "STRA\u00DFE", false, true, "g:y@20+6"},
                      FlagCase{"CombiningAccentJoinsTheWord", "cat", false, true, ""},
                      FlagCase{"CombiningAccentWithoutWholeWords", "cat", false, false, "g:y@28+3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SessionSearch, HitCarriesItsPageAndPlaceAndAnExcerpt) {
    Session session(pantry());
    auto q = query("apple");
    q.scope = SearchScope::ThisPage;
    q.scope_id = "b";
    const auto hits = session.search_including(q, pantry_recognized);
    // An ASSERT, because the indexed reads further down would run past the end of a shorter list.
    ASSERT_EQ(hits.size(), 8u);
    for (const auto& hit : hits) {
        EXPECT_EQ(hit.page_id, "b");
        EXPECT_EQ(hit.page_title, "Apple recipes");
        EXPECT_EQ(hit.notebook_id, "n1");
        EXPECT_EQ(hit.section_id, "s1");
        EXPECT_EQ(hit.location, "Notebook n1 / Section s1");
    }
    // Picture and handwriting excerpts carry a prefix naming their source. The tag hit shows the
    // note's text, not the tag that matched.
    std::vector<std::string> snippets;
    for (const auto& hit : hits) snippets.push_back(hit.snippet);
    EXPECT_EQ(snippets, (std::vector<std::string>{"Apple recipes", "An apple pie", "apple crumble", "apple juice",
                                                  "green apple", "no fruit here", "Picture: a photo of an apple",
                                                  "Handwriting: apple scribble"}));
    // Index 4 is the table hit. The three after it are the tag, picture and handwriting hits,
    // which must have neither position nor cell, and a length of 0.
    EXPECT_EQ(hits[4].cell, (std::pair<std::size_t, std::size_t>{0, 1}));
    for (std::size_t i : {5u, 6u, 7u}) {
        EXPECT_FALSE(hits[i].start) << i;
        EXPECT_EQ(hits[i].length, 0u) << i;
        EXPECT_FALSE(hits[i].cell) << i;
    }
}

// The match starts at unit 101, after 100 letters and a space. The excerpt begins 30 units
// earlier, which leaves 29 letters and the space, with an ellipsis for the part cut off. The line
// break is shown as a space. A table cell is cut in the same way, counting within that cell.
TEST(SessionSearch, ExcerptIsTakenAroundTheMatch) {
    auto w = standard();
    const std::string lead(100, 'x');
    put(w, "a", {text_block("x", lead + " needle\nafter")});
    put(w, "b", {table("t", {{"a", lead + " needle"}})});
    Session session(w);
    const auto hits = session.search_including(query("needle"), nothing_recognized);
    ASSERT_EQ(summary(hits), "a:x@101+6 b:t[0,1]@101+6");
    EXPECT_EQ(hits[0].snippet, "\u2026" + std::string(29, 'x') + " needle after");
    EXPECT_EQ(hits[1].snippet, "\u2026" + std::string(29, 'x') + " needle");
}

// In the first table the word is in the text, two cells and a tag, and the text wins. In the
// second it is in two cells and a tag, and the earlier cell in row order wins: "yes plum" at row
// 0, column 1, unit 4.
TEST(SessionSearch, ContainerGivesOneHitAndItsTextComesFirst) {
    auto w = standard();
    auto both = table("t", {{"plum", "plum"}});
    both.text = "a plum";
    both.tags = {"plum"};
    auto cells = table("c", {{"no", "yes plum"}, {"plum", "x"}});
    cells.tags = {"plum"};
    put(w, "a", {both, cells});
    Session session(w);
    EXPECT_EQ(summary(session.search_including(query("plum"), nothing_recognized)), "a:t@2+4 a:c[0,1]@4+4");
}

// A tag match has no place in the text, so the excerpt starts at the text's beginning; here all 55
// units fit. A container without text shows its tags joined by spaces, including those that did
// not match.
TEST(SessionSearch, TagHitExcerptIsTheTextFromItsStartOrTheTags) {
    auto w = standard();
    const std::string long_text = std::string(50, 'y') + " plum";
    auto with_text = text_block("x", long_text);
    with_text.tags = {"Fruit"};
    auto without_text = block("y");
    without_text.tags = {"red", "fruit", "sweet"};
    put(w, "a", {with_text, without_text});
    Session session(w);
    auto q = query("fruit");
    q.filter = ContentFilter::TagsOnly;
    const auto hits = session.search_including(q, nothing_recognized);
    ASSERT_EQ(summary(hits), "a:x a:y");
    EXPECT_EQ(hits[0].snippet, long_text);
    EXPECT_EQ(hits[1].snippet, "red fruit sweet");
}

// The order of the callback's calls is checked: on each page the pictures in container order, then
// the page's ink key. Ink is asked for even on pages without containers. The needle occurs
// nowhere, so no hit can cut the walk short.
TEST(SessionSearch, AsksForRecognisedTextOfPicturesThenHandwritingOfPagesInScope) {
    auto w = standard();
    put(w, "b", {block("p1", model::BlockKind::Image), text_block("x", "words"), block("p2", model::BlockKind::Image)});
    Session session(w);
    std::vector<std::string> asked;
    const RecognizedText recorder = [&](std::string_view key) {
        asked.emplace_back(key);
        return std::optional<std::string>();
    };
    auto q = query("zzz");
    q.scope = SearchScope::ThisSection;
    q.scope_id = "s1";
    EXPECT_TRUE(session.search_including(q, recorder).empty());
    EXPECT_EQ(asked, (std::vector<std::string>{"ink:a", "picture:p1", "picture:p2", "ink:b", "ink:c", "ink:d", "ink:e"}));

    // These filters concern typed text or tags, so recognised text must not be requested at all,
    // which spares the caller needless lookups.
    for (auto filter : {ContentFilter::TagsOnly, ContentFilter::OpenToDos, ContentFilter::CompletedToDos}) {
        asked.clear();
        q.filter = filter;
        session.search_including(q, recorder);
        EXPECT_TRUE(asked.empty()) << static_cast<int>(filter);
    }
}

// Recognised text is matched and cut like typed text: the match is at unit 65, so the excerpt
// starts at 35 and keeps 25 of the 60 letters. p1 has no recognised text and gives no hit.
TEST(SessionSearch, RecognisedTextHitHasNoPosition) {
    auto w = standard();
    put(w, "b", {block("p1", model::BlockKind::Image), block("p2", model::BlockKind::Image)});
    Session session(w);
    const auto recognized = recognizing({{"picture:p2", std::string(60, 'z') + " the PLUM tree"}, {"ink:b", "plum"}});
    const auto hits = session.search_including(query("plum"), recognized);
    ASSERT_EQ(summary(hits), "b:p2 b:-");
    EXPECT_EQ(hits[0].snippet, "Picture: \u2026" + std::string(25, 'z') + " the PLUM tree");
    EXPECT_EQ(hits[1].snippet, "Handwriting: plum");
    // An empty callback is accepted and simply yields no recognised text.
    EXPECT_EQ(summary(session.search_including(query("plum"), RecognizedText())), "");
}

// The four hits of orchard() are the full set that the limit cuts short.
struct LimitCase {
    std::size_t limit;
    std::string expected;
};

class SearchLimit : public ::testing::TestWithParam<LimitCase> {};

// Because the limit is compared after a hit has been added, 0 still returns one hit, the same as
// 1. A limit above the number of hits returns them all.
TEST_P(SearchLimit, IsTestedAfterEachHit) {
    Session session(orchard());
    auto q = query("apple");
    q.limit = GetParam().limit;
    EXPECT_EQ(summary(session.search_including(q, nothing_recognized)), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, SearchLimit,
                         ::testing::Values(LimitCase{0, "a:xa@0+5"}, LimitCase{1, "a:xa@0+5"},
                                           LimitCase{2, "a:xa@0+5 b:xb@0+5"},
                                           LimitCase{201, "a:xa@0+5 b:xb@0+5 f:xf@0+5 g:xg@0+5"}));

// The index stores the texts of a page back to back, so "ab" at the end of the title and "cd" in
// the next note read as "ABCD" there. A match that crosses such a border must be dropped without
// hiding a real one later, as at unit 4 of "cd abc". The empty note checks that borders falling on
// the same spot are handled too.
TEST(SessionSearch, AnOccurrenceAcrossTwoTextsIsNoMatch) {
    auto w = standard();
    page_of(w, "a").title = "Page ab";
    put(w, "a", {text_block("x", "cd"), text_block("y", ""), text_block("z", "cd abc")});
    put(w, "b", {table("t", {{"ab", "cd"}}), text_block("u", "c")});
    Session session(w);
    EXPECT_EQ(summary(session.search_including(query("bc"), nothing_recognized)), "a:z@4+2");
    EXPECT_EQ(summary(session.search_including(query("dc"), nothing_recognized)), "");
}

// Long repeats produce many partial matches, which a scanner that skips ahead must not jump past.
// The only "b" is at unit 10001, so "aba" starts at 10000. In the other note "aac" needs the last
// two of 5000 letters, so it starts at 4998.
TEST(SessionSearch, FindsTheNeedleAfterLongRunsOfOneLetter) {
    auto w = standard();
    put(w, "a", {text_block("x", std::string(10'000, 'a') + "aba"), text_block("y", std::string(5'000, 'A') + "c")});
    Session session(w);
    EXPECT_EQ(summary(session.search_including(query("aba"), nothing_recognized)), "a:x@10000+3");
    EXPECT_EQ(summary(session.search_including(query("aca"), nothing_recognized)), "");
    EXPECT_EQ(summary(session.search_including(query("aac"), nothing_recognized)), "a:y@4998+3");
}

// One session is searched again after each kind of change, so index content left over from before
// a change would show up as a missing, extra or misplaced hit.
TEST(SessionSearch, SeesEveryChangeOfTheWorkspace) {
    Session session(orchard());
    const auto find = [&](std::string text) { return summary(session.search_including(query(std::move(text)), nothing_recognized)); };
    EXPECT_EQ(find("apple"), "a:xa@0+5 b:xb@0+5 f:xf@0+5 g:xg@0+5");

    ASSERT_TRUE(session.edit_page("b", "Edit", false, [](model::NotePage& p) -> Result<void> {
        p.blocks[0].text = "PEAR";
        return {};
    }));
    EXPECT_EQ(find("apple"), "a:xa@0+5 f:xf@0+5 g:xg@0+5");
    EXPECT_EQ(find("pear"), "b:xb@0+4");

    // Moving g to the front of s1 changes no text but does change the order of hits, so page order
    // has to be refreshed as well as content.
    ASSERT_TRUE(session.move_page("g", "s1", 0));
    EXPECT_EQ(find("apple"), "g:xg@0+5 a:xa@0+5 f:xf@0+5");

    ASSERT_TRUE(session.delete_page("a"));
    EXPECT_EQ(find("apple"), "g:xg@0+5 f:xf@0+5");

    // Three undos match the three changes above: the deletion, the move and the edit, in that
    // order.
    ASSERT_TRUE(session.undo());
    ASSERT_TRUE(session.undo());
    ASSERT_TRUE(session.undo());
    EXPECT_EQ(find("apple"), "a:xa@0+5 b:xb@0+5 f:xf@0+5 g:xg@0+5");
    EXPECT_EQ(find("pear"), "");

    ASSERT_TRUE(session.replace_all(query("APPLE"), "Quince", {}));
    EXPECT_EQ(find("apple"), "");
    EXPECT_EQ(find("quince"), "a:xa@0+6 b:xb@0+6 f:xf@0+6 g:xg@0+6");
}

// The first search fills the index from the old workspace, so the second proves that replacing the
// whole workspace discards it. The word is then on page c alone.
TEST(SessionSearch, SearchesAnImportedWorkspace) {
    Session session(orchard());
    EXPECT_EQ(summary(session.search_including(query("apple"), nothing_recognized)),
              "a:xa@0+5 b:xb@0+5 f:xf@0+5 g:xg@0+5");
    auto other = standard();
    put(other, "c", {text_block("xc", "apple")});
    ASSERT_TRUE(session.replace(other));
    EXPECT_EQ(summary(session.search_including(query("apple"), nothing_recognized)), "c:xc@0+5");
}

// The original is searched first so that there is an index to copy, and destroyed before the copy
// is used. The copy must therefore not refer to anything the original owned. The move at the end
// checks the same for a moved session.
TEST(SessionSearch, CopiedSessionSearchesOnItsOwn) {
    auto original = std::make_unique<Session>(orchard());
    EXPECT_EQ(summary(original->search_including(query("apple"), nothing_recognized)),
              "a:xa@0+5 b:xb@0+5 f:xf@0+5 g:xg@0+5");
    Session copy = *original;
    original.reset();
    ASSERT_TRUE(copy.delete_page("f"));
    EXPECT_EQ(summary(copy.search_including(query("apple"), nothing_recognized)), "a:xa@0+5 b:xb@0+5 g:xg@0+5");
    Session moved = std::move(copy);
    EXPECT_EQ(summary(moved.search_including(query("apple"), nothing_recognized)), "a:xa@0+5 b:xb@0+5 g:xg@0+5");
}

// Each round swaps in a text of 700,000 letters, so replaced content piles up if the index keeps
// it. After each edit the new word must be found at unit 700001 behind the letters and a space,
// the previous round's word must be gone, and the unedited page must still be found.
TEST(SessionSearch, KeepsFindingWhatIsThereThroughManyLargeEdits) {
    auto w = standard();
    put(w, "g", {text_block("x", "fixed point")});
    Session session(w);
    for (int round = 0; round < 6; ++round) {
        const std::string word = "word" + std::to_string(round);
        ASSERT_TRUE(session.edit_page("a", "Edit", false, [&](model::NotePage& p) -> Result<void> {
            p.blocks = {text_block("big", std::string(700'000, static_cast<char>('k' + round)) + " " + word)};
            return {};
        }));
        EXPECT_EQ(summary(session.search_including(query(word), nothing_recognized)), "a:big@700001+5") << round;
        EXPECT_EQ(summary(session.search_including(query("word" + std::to_string(round - 1)), nothing_recognized)), "")
            << round;
        EXPECT_EQ(summary(session.search_including(query("FIXED"), nothing_recognized)), "g:x@0+5") << round;
    }
}

// The folded copy runs title, note text, tags, table text, cells, with no separators; ends holds
// the byte where each text stops. The title is 5 bytes because its accented letter takes two, the
// note adds 12 to reach 17, and the tags end at 22 and 24. The table's and picture's empty texts
// repeat the previous end. Dotless i folds to a one-byte "I", so folding can change the byte
// length.
TEST(SearchIndex, FoldsEveryTextOfAPageEndToEnd) {
    model::Workspace w = standard();
    auto tagged = text_block("x", "stra\u00DFe \U0001F600");
    tagged.tags = {"t\u00EAte", "Up"};
    put(w, "b", {tagged, table("t", {{"a1", "b2"}, {"\u0131"}}), block("p", model::BlockKind::Image)});
    page_of(w, "b").title = "Caf\u00E9";
    session::detail::SearchIndex index;
    index.refresh(w);
    const auto page = index.at(1);
    EXPECT_EQ(page.folded, "CAF\u00C9STRA\u00DFE \U0001F600T\u00CATEUPA1B2I");
    EXPECT_EQ(std::vector<std::size_t>(page.ends.begin(), page.ends.end()),
              (std::vector<std::size_t>{5, 17, 22, 24, 24, 26, 28, 29, 29}));
    ASSERT_EQ(page.picture_keys.size(), 1u);
    // The number beside the key is the picture's position among the page's containers, here the
    // third.
    EXPECT_EQ(page.picture_keys[0], (std::pair<std::size_t, std::string>{2, "picture:p"}));
    EXPECT_EQ(page.ink_key, "ink:b");
    EXPECT_EQ(index.at(7).ink_key, "ink:h");

    // The text is copied out before the index is moved, so the comparison does not depend on
    // storage that has changed hands.
    const std::string folded(page.folded);
    session::detail::SearchIndex moved = std::move(index);
    EXPECT_EQ(moved.at(1).folded, folded);
    index.refresh(w);  // a moved-from index is empty and fills again
    EXPECT_EQ(index.at(1).folded, folded);
    const session::detail::SearchIndex copy = moved;
    EXPECT_EQ(moved.at(1).folded, folded);
}

// The folded copy must read as the scanner's folded units do, malformed text included.
TEST(SearchIndex, FoldsAsTheScannerFoldsUnits) {
    const std::vector<std::string> texts = {
        "plain ascii 0123 ~!@",         "\u00DF\u0131\u017F\u00B5\u01C5\u1E9E", "\u0250\u023F\u2C65 \u1F80",
        "\U0001F600\U00010428\U0001D400", "bad \xFF\xC0\xAF end",          "cut \xE2\x82",
        "surrogate \xED\xA0\x80 coded", "\xF4\x90\x80\x80 beyond",         ""};
    model::Workspace w = standard();
    for (const auto& text : texts) {
        // Pages are indexed in workspace order, so page a is entry 0. The comparison below holds
        // because that page has no other text, making the folded copy the title alone.
        page_of(w, "a").title = text;
        session::detail::SearchIndex index;
        index.refresh(w);
        // The expected value is built the slow way: decode to UTF-16, fold each unit by itself,
        // encode again. Surrogate halves are thus folded singly, and malformed bytes get whatever
        // the decoder gives them.
        std::u16string units = text::to_utf16(text);
        for (char16_t& u : units) u = text::fold_upper_unit(u);
        EXPECT_EQ(index.at(0).folded, text::to_utf8(units)) << text;
    }
}

// Each of the two bad bytes counts as one replacement character, so one matches at unit 2 and the
// pair as @2+2. The query is decoded in the same way, so a stray byte also finds a genuine
// replacement character on page b.
TEST(SessionSearch, MalformedTextMatchesAsReplacementCharacters) {
    auto w = standard();
    put(w, "a", {text_block("x", "ab\xFF\xFE cd")});
    put(w, "b", {text_block("y", "real \uFFFD")});
    Session session(w);
    EXPECT_EQ(summary(session.search_including(query("\xC0"), nothing_recognized)), "a:x@2+1 b:y@5+1");
    EXPECT_EQ(summary(session.search_including(query("\uFFFD\uFFFD"), nothing_recognized)), "a:x@2+2");
}

// ---------------------------------------------------------------------------------
// Replace all

// Page a: a formatted note, a table and a title that all hold "apple"; page b: an
// open and a completed to-do; page g in the second notebook; the recycle bin too.
model::Workspace market() {
    auto w = standard();
    auto note = text_block("x1", "An apple a day");
    model::TextMark bold;
    bold.start = 3;
    bold.length = 5;
    bold.format.mut().bold = true;
    note.marks = {bold};
    note.tags = {"apple"};
    put(w, "a", {note, table("x2", {{"apple", "pear"}, {"apple apple", ""}}), block("pic", model::BlockKind::Image)});
    page_of(w, "a").title = "Apple page";
    put(w, "b", {todo("o", "apple", false), todo("done", "apple", true)});
    put(w, "g", {text_block("y", "apple tart")});
    put(w, "c", {text_block("z", "nothing")});
    put(w, "t1", {text_block("w", "apple")});
    return w;
}

// The page must exist, since the result of page() is used unchecked. An index past the last
// container throws.
const model::NoteBlock& block_of(const Session& s, std::string_view page_id, std::size_t index) {
    return s.page(page_id)->blocks.at(index);
}

TEST(SessionReplace, ReplacesEveryMatchInScopeAsOneUndoableStep) {
    const auto before = market();
    Session session(before);
    std::vector<std::string> measured;
    // Records the text at the time of the call, which proves that a height is measured after the
    // replacement. Containers whose text changed are measured once each; the table is not, and
    // keeps its height of 100.
    const ContainerHeight measure = [&](const model::NoteBlock& b) {
        measured.push_back(b.id + ":" + b.text);
        return 200.0f;
    };
    const auto counts = session.replace_all(query("apple"), "banana", measure);
    ASSERT_TRUE(counts) << counts.error().message;
    // The three counts are matches, changed texts and changed pages. Each cell is a text of its
    // own, so the cell holding the word twice adds two matches but one text.
    EXPECT_EQ(*counts, (ReplaceCounts{7, 6, 3}));
    EXPECT_EQ(measured, (std::vector<std::string>{"x1:An banana a day", "o:banana", "done:banana", "y:banana tart"}));

    EXPECT_EQ(block_of(session, "a", 0).text, "An banana a day");
    EXPECT_EQ(block_of(session, "a", 0).height, 200.0f);
    EXPECT_EQ(block_of(session, "a", 0).tags, std::vector<std::string>{"apple"});
    EXPECT_EQ(block_of(session, "a", 1).cells,
              (std::vector<std::vector<std::string>>{{"banana", "pear"}, {"banana banana", ""}}));
    EXPECT_EQ(block_of(session, "a", 1).height, 100.0f);
    EXPECT_EQ(session.page("a")->title, "Apple page");
    EXPECT_EQ(block_of(session, "b", 0).text, "banana");
    EXPECT_EQ(block_of(session, "b", 1).text, "banana");
    EXPECT_EQ(block_of(session, "g", 0).text, "banana tart");
    EXPECT_EQ(session.workspace().trash, before.trash);

    for (const char* id : {"a", "b", "g"}) EXPECT_NE(session.page(id)->modified, long_ago()) << id;
    EXPECT_EQ(session.page("c")->modified, long_ago());
    // page_of() needs a workspace it may change, and before is const.
    auto copy = before;
    EXPECT_EQ(*session.page("c"), page_of(copy, "c"));

    // However many pages were changed, the revision rises by one and there is a single undo entry,
    // so one undo takes everything back.
    EXPECT_EQ(session.workspace().revision, before.revision + 1);
    ASSERT_EQ(session.undo_entries().size(), 1u);
    const auto& entry = session.undo_entries().back();
    EXPECT_EQ(entry.label, "Replace all");
    EXPECT_FALSE(entry.structure);
    EXPECT_FALSE(entry.full);
    EXPECT_EQ(entry.weight, session::workspace_weight(before));
    EXPECT_EQ(session.changes(), (std::vector<Change>{{"Replace all", std::nullopt, false, false}}));

    ASSERT_TRUE(session.undo());
    EXPECT_EQ(session.workspace().notebooks, before.notebooks);
    EXPECT_EQ(session.changes().back(), (Change{"Undo Replace all", std::nullopt, true, false}));
    ASSERT_TRUE(session.redo());
    EXPECT_EQ(block_of(session, "g", 0).text, "banana tart");
}

// "plum" is one unit shorter than "apple". The link stays at 4 and shrinks to 4 units, while the
// italic mark moves from 16 to 15 because of the earlier replacement. The runs are plain, link,
// plain, italic, and the text between must not pick up either format.
TEST(SessionReplace, KeepsTheFormattingAroundEachMatch) {
    auto w = standard();
    auto note = text_block("x", "see apple, then apple");
    model::TextMark link;
    link.start = 4;
    link.length = 5;
    link.link = "https://example.com/";
    model::TextMark italic;
    italic.start = 16;
    italic.length = 5;
    italic.format.mut().italic = true;
    note.marks = {link, italic};
    put(w, "a", {note});
    Session session(w);
    ASSERT_TRUE(session.replace_all(query("apple"), "plum", {}));

    const auto& replaced = block_of(session, "a", 0);
    EXPECT_EQ(replaced.text, "see plum, then plum");
    const auto runs = rich_text::runs(replaced);
    ASSERT_EQ(runs.size(), 4u);
    EXPECT_EQ(runs[1].start, 4u);
    EXPECT_EQ(runs[1].length, 4u);
    EXPECT_EQ(runs[1].link, model::OptText("https://example.com/"));
    EXPECT_EQ(runs[3].start, 15u);
    EXPECT_EQ(runs[3].length, 4u);
    EXPECT_TRUE(runs[3].format.italic);
    EXPECT_FALSE(runs[2].format.italic);
    EXPECT_FALSE(runs[2].link);
}

// The container starts with a height of 100, the value expected whenever the measured one is
// unusable.
struct HeightCase {
    const char* name;
    float measured;
    float expected;
};

class ReplaceHeight : public ::testing::TestWithParam<HeightCase> {};

// The measured height is kept within 40 and 20,000, so 5 becomes 40 and 25,000 becomes 20,000. A
// value that is not finite is ignored, leaving the old height in place.
TEST_P(ReplaceHeight, IsTheMeasuredHeightWithinItsLimits) {
    auto w = standard();
    put(w, "a", {text_block("x", "apple")});
    Session session(w);
    ASSERT_TRUE(session.replace_all(query("apple"), "pear", [&](const model::NoteBlock&) { return GetParam().measured; }));
    EXPECT_EQ(block_of(session, "a", 0).height, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReplaceHeight,
                         ::testing::Values(HeightCase{"Measured", 321.5f, 321.5f}, HeightCase{"Short", 5.0f, 40.0f},
                                           HeightCase{"Tall", 25'000.0f, 20'000.0f},
                                           HeightCase{"NotANumberKeepsTheHeight",
                                                      std::numeric_limits<float>::quiet_NaN(), 100.0f},
                                           HeightCase{"InfinityKeepsTheHeight",
                                                      std::numeric_limits<float>::infinity(), 100.0f}),
                         [](const auto& info) { return std::string(info.param.name); });

// The joined texts leave out the table on page a; changes to its cells show in the counts alone.
struct ReplaceCase {
    const char* name;
    Query query;
    std::string replacement;
    ReplaceCounts expected;
    std::string texts;  // page a's note, page b's to-dos, page g's note
};

// Sets every field at once so that a whole query can be written inside the case table.
Query make_query(std::string text, SearchScope scope, model::OptText scope_id, ContentFilter filter, bool match_case,
                 bool whole_words) {
    Query q = query(std::move(text));
    q.scope = scope;
    q.scope_id = std::move(scope_id);
    q.filter = filter;
    q.match_case = match_case;
    q.whole_words = whole_words;
    return q;
}

class ReplaceCases : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceCases, ChangeOnlyWhatTheQueryNames) {
    const auto& c = GetParam();
    Session session(market());
    const auto counts = session.replace_all(c.query, c.replacement, {});
    ASSERT_TRUE(counts) << counts.error().message;
    EXPECT_EQ(*counts, c.expected);
    const std::string texts = block_of(session, "a", 0).text + "|" + block_of(session, "b", 0).text + "|" +
                              block_of(session, "b", 1).text + "|" + block_of(session, "g", 0).text;
    EXPECT_EQ(texts, c.texts);
}

// On page a alone there are 4 matches in 3 texts. "Apple" with matching case occurs only in the
// title, which is not replaced, so its counts are 0. Deleting "apple " needs the trailing space:
// it fits the note, the first word of the doubled cell and "apple tart", giving 3 matches in 3
// texts on 2 pages.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceCases,
    ::testing::Values(
        ReplaceCase{"OpenToDos", make_query("apple", SearchScope::AllNotebooks, {}, ContentFilter::OpenToDos, false, false),
                    "kiwi", {1, 1, 1}, "An apple a day|kiwi|apple|apple tart"},
        ReplaceCase{"CompletedToDos",
                    make_query("apple", SearchScope::AllNotebooks, {}, ContentFilter::CompletedToDos, false, false),
                    "kiwi", {1, 1, 1}, "An apple a day|apple|kiwi|apple tart"},
        ReplaceCase{"Section", make_query("apple", SearchScope::ThisSection, "s4", ContentFilter::AllContent, false, false),
                    "kiwi", {1, 1, 1}, "An apple a day|apple|apple|kiwi tart"},
        ReplaceCase{"Page", make_query("apple", SearchScope::ThisPage, "a", ContentFilter::AllContent, false, false),
                    "kiwi", {4, 3, 1}, "An kiwi a day|apple|apple|apple tart"},
        ReplaceCase{"MissingScope",
                    make_query("apple", SearchScope::ThisNotebook, "missing-scope", ContentFilter::AllContent, false, false),
                    "kiwi", {0, 0, 0}, "An apple a day|apple|apple|apple tart"},
        ReplaceCase{"MatchCase", make_query("Apple", SearchScope::AllNotebooks, {}, ContentFilter::AllContent, true, false),
                    "kiwi", {0, 0, 0}, "An apple a day|apple|apple|apple tart"},
        ReplaceCase{"CaseFolded", make_query("APPLE", SearchScope::AllNotebooks, {}, ContentFilter::AllContent, false, false),
                    "kiwi", {7, 6, 3}, "An kiwi a day|kiwi|kiwi|kiwi tart"},
        ReplaceCase{"WholeWords", make_query("app", SearchScope::AllNotebooks, {}, ContentFilter::AllContent, false, true),
                    "kiwi", {0, 0, 0}, "An apple a day|apple|apple|apple tart"},
        ReplaceCase{"PartOfWords", make_query("app", SearchScope::AllNotebooks, {}, ContentFilter::AllContent, false, false),
                    "gr", {7, 6, 3}, "An grle a day|grle|grle|grle tart"},
        ReplaceCase{"Deleting", make_query("apple ", SearchScope::AllNotebooks, {}, ContentFilter::AllContent, false, false),
                    "", {3, 3, 2}, "An a day|apple|apple|tart"}),
    [](const auto& info) { return std::string(info.param.name); });

// Matches are still counted, but no text differs, so the other two counts are 0. The workspace
// compares equal as a whole, revision and modified stamps included, and there is nothing to undo.
TEST(SessionReplace, ReplacingWithEqualTextCountsMatchesAndRecordsNothing) {
    for (const auto& [find, with, matches] :
         std::vector<std::tuple<std::string, std::string, std::size_t>>{{"pear", "pear", 1}, {"apple", "apple", 7},
                                                                        {"zzz", "y", 0}}) {
        const auto before = market();
        Session session(before);
        const auto counts = session.replace_all(query(find), with, {});
        ASSERT_TRUE(counts) << counts.error().message;
        EXPECT_EQ(*counts, (ReplaceCounts{matches, 0, 0})) << find;
        EXPECT_EQ(session.workspace(), before) << find;
        EXPECT_TRUE(session.undo_entries().empty()) << find;
        EXPECT_TRUE(session.changes().empty()) << find;
    }
}

// The filter is part of each case because a refusal may come from the text or from the kind of
// content asked for.
struct FailureCase {
    const char* name;
    std::string find;
    ContentFilter filter;
    std::string message;
};

class ReplaceRefuses : public ::testing::TestWithParam<FailureCase> {};

// An empty text is refused here under any filter shown, unlike in search, where it lists to-dos.
// It is tested before the filter, so an empty tag query reports the missing text.
TEST_P(ReplaceRefuses, BeforeTouchingAnything) {
    const auto& c = GetParam();
    const auto before = market();
    Session session(before);
    auto q = query(c.find);
    q.filter = c.filter;
    EXPECT_EQ(message(session.replace_all(q, "x", {})), c.message);
    EXPECT_EQ(session.workspace(), before);
    EXPECT_TRUE(session.undo_entries().empty());
    EXPECT_TRUE(session.changes().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceRefuses,
    ::testing::Values(FailureCase{"EmptyText", "", ContentFilter::AllContent, "Enter the text to find."},
                      FailureCase{"EmptyTextComesFirst", "", ContentFilter::TagsOnly, "Enter the text to find."},
                      FailureCase{"Tags", "apple", ContentFilter::TagsOnly,
                                  "Tag labels are not replaced by text replacement."}),
    [](const auto& info) { return std::string(info.param.name); });

// 99,994 letters plus "banana" make exactly 100,000 units, the longest cell accepted. The overflow
// case below starts with one letter more and fails.
TEST(SessionReplace, CellMayGrowToTheLimit) {
    auto w = standard();
    put(w, "a", {table("big", {{std::string(99'994, 'x') + "apple"}})});
    Session session(w);
    const auto counts = session.replace_all(query("apple"), "banana", {});
    ASSERT_TRUE(counts) << counts.error().message;
    EXPECT_EQ(*counts, (ReplaceCounts{1, 1, 1}));
    EXPECT_EQ(block_of(session, "a", 0).cells[0][0], std::string(99'994, 'x') + "banana");
}

// make builds the container when the test runs, so the very large texts are not held in the case
// table.
struct OverflowCase {
    const char* name;
    std::function<model::NoteBlock()> make;
    std::string find;
    std::string replacement;
    std::string message;
};

class ReplaceOverflow : public ::testing::TestWithParam<OverflowCase> {};

// Pages are handled in workspace order, so a note on a and the first note on e are already changed
// when the big container fails, while h is still to come. The measuring callback having run proves
// that there was something to put back. The last search shows that the index has the old text
// again.
TEST_P(ReplaceOverflow, FailsAndPutsBackWhatWasAlreadyReplaced) {
    const auto& c = GetParam();
    auto before = market();
    put(before, "e", {text_block("early", "apple apple"), c.make()});
    put(before, "h", {text_block("late", "apple")});
    Session session(before);
    std::size_t measured = 0;
    const auto result = session.replace_all(query(c.find), c.replacement, [&](const model::NoteBlock&) {
        ++measured;
        return 50.0f;
    });
    EXPECT_EQ(message(result), c.message);
    EXPECT_GT(measured, 0u);
    EXPECT_EQ(session.workspace(), before);
    EXPECT_EQ(session.page("a")->modified, long_ago());
    EXPECT_TRUE(session.undo_entries().empty());
    EXPECT_TRUE(session.changes().empty());
    EXPECT_EQ(summary(session.search_including(query("apple tart"), nothing_recognized)), "g:y@0+10");
}

// In the second case each "p" becomes two. The text has 1,100,002 of them among 1,100,005 units,
// so it would grow to 2,200,007, above the limit of 2,097,152.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceOverflow,
    ::testing::Values(
        OverflowCase{"CellOverOneHundredThousandUnits",
                     [] { return table("big", {{"ok", std::string(99'995, 'x') + "apple"}}); }, "apple", "banana",
                     "Replacement exceeds the content length limit."},
        OverflowCase{"TextOverTwoMebiUnits", [] { return text_block("big", std::string(1'100'000, 'p') + "apple"); },
                     "p", "pp", "Text exceeds the 2 MiB container limit."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace pimo
