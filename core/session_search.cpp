// Workspace search and replace-all.
//
// Every searched text is matched with search::find_units, so hits are exactly what
// that scanner gives. A search runs after every keystroke over the whole workspace,
// so it first asks a cheaper question of the folded copy of each page that the
// search index keeps: does the folded needle occur whole inside this text at all?
// A match of the scanner is always such an occurrence (folding maps unit to unit and
// keeps character boundaries, and UTF-8 keeps substrings of whole characters as
// substrings), so a text where it does not occur holds no match whatever the flags,
// and only the texts where it does are handed to the scanner.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <string.h>  // memmem

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/limits.h"
#include "core/rich_text.h"
#include "core/search.h"
#include "core/session.h"
#include "core/text.h"

namespace pimo {

namespace session::detail {

namespace {

// Writes a character as UTF-8, as text::append_utf8 does; gives the end.
char* put_utf8(char* to, char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x80) {
        *to++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *to++ = static_cast<char>(0xC0 | (c >> 6));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *to++ = static_cast<char>(0xE0 | (c >> 12));
        *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *to++ = static_cast<char>(0xF0 | (c >> 18));
        *to++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *to++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *to++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return to;
}

// Appends the text with every unit folded as the scanner folds it when case is
// ignored, encoded as UTF-8: the same as folding the text's UTF-16 units and
// encoding them back. Written through a pointer, which folds a workspace about a
// third faster than appending byte by byte.
void append_folded(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    // A byte becomes at most three: a malformed one is read as U+FFFD.
    out.resize_and_overwrite(start + 3 * text.size(), [&](char* buffer, std::size_t) {
        char* to = buffer + start;
        std::size_t i = 0;
        while (i < text.size()) {
            const auto byte = static_cast<unsigned char>(text[i]);
            if (byte < 0x80) {
                // Of the ASCII characters only a-z have an uppercase.
                *to++ = static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - ('a' - 'A') : byte);
                ++i;
                continue;
            }
            char32_t c = text::next_code_point(text, i);
            if (c < 0x10000) c = text::fold_upper_unit(static_cast<char16_t>(c));
            to = put_utf8(to, c);
        }
        return static_cast<std::size_t>(to - buffer);
    });
}

}  // namespace

SearchIndex& SearchIndex::operator=(const SearchIndex& other) {
    if (this != &other) *this = SearchIndex();
    return *this;
}

SearchIndex& SearchIndex::operator=(SearchIndex&& other) noexcept {
    if (this == &other) return *this;
    // The entries move node by node, so the order's pointers stay good.
    arena_ = std::exchange(other.arena_, {});
    garbage_ = std::exchange(other.garbage_, 0);
    entries_ = std::exchange(other.entries_, {});
    order_ = std::exchange(other.order_, {});
    refreshes_ = other.refreshes_;
    return *this;
}

SearchIndex::Entry& SearchIndex::fold(const model::PageRef& handle) {
    const model::NotePage& page = *handle;
    Entry& entry = entries_[&page];
    entry.page = handle;
    entry.begin = arena_.size();
    std::size_t texts = 1;
    for (const auto& block : page.blocks) {
        texts += 1 + block.tags.size();
        for (const auto& row : block.cells) texts += row.size();
    }
    entry.ends.reserve(texts);
    const auto add = [&](std::string_view text) {
        append_folded(arena_, text);
        entry.ends.push_back(arena_.size() - entry.begin);
    };
    add(page.title);
    for (std::size_t b = 0; b < page.blocks.size(); ++b) {
        const auto& block = page.blocks[b];
        add(block.text);
        for (const auto& row : block.cells)
            for (const auto& cell : row) add(cell);
        for (const auto& tag : block.tags) add(tag);
        if (block.kind == model::BlockKind::Image) entry.picture_keys.emplace_back(b, "picture:" + block.id);
    }
    entry.size = arena_.size() - entry.begin;
    entry.ink_key = "ink:" + page.id;
    return entry;
}

void SearchIndex::refresh(const model::Workspace& workspace) {
    const std::uint64_t now = ++refreshes_;
    std::size_t position = 0;
    for (const auto& notebook : workspace.notebooks) {
        for (const auto& section : notebook.sections) {
            for (const auto& page : section.pages) {
                const std::size_t at = position++;
                if (at < order_.size() && order_[at]->page.same(page)) {
                    order_[at]->seen = now;
                    continue;
                }
                const auto known = entries_.find(&*page);
                Entry& entry = known != entries_.end() ? known->second : fold(page);
                entry.seen = now;
                if (at < order_.size()) {
                    order_[at] = &entry;
                } else {
                    order_.push_back(&entry);
                }
            }
        }
    }
    order_.resize(position);
    if (entries_.size() > position) {
        std::erase_if(entries_, [&](const auto& item) {
            if (item.second.seen == now) return false;
            garbage_ += item.second.size;
            return true;
        });
    }
    // Pages folded after a change lie at the end of the arena, out of order, and the
    // text of pages let go stays behind; copying the arena in order puts that right
    // once the waste is as large as what is in use.
    if (garbage_ > (1u << 20) && garbage_ > arena_.size() - garbage_) compact();
}

void SearchIndex::compact() {
    std::string packed;
    packed.reserve(arena_.size() - garbage_);
    for (Entry* entry : order_) {
        const std::size_t begin = packed.size();
        packed.append(arena_, entry->begin, entry->size);
        entry->begin = begin;
    }
    arena_ = std::move(packed);
    garbage_ = 0;
}

FoldedPage SearchIndex::at(std::size_t position) const {
    const Entry& entry = *order_[position];
    return FoldedPage{std::string_view(arena_).substr(entry.begin, entry.size), entry.ends, entry.picture_keys,
                      entry.ink_key};
}

}  // namespace session::detail

namespace {

using session::detail::FoldedPage;

constexpr float min_height = 40.0f;

struct Needle {
    std::string_view text;
    // The units folded and encoded as UTF-8, for the quick test over folded pages.
    std::string folded;
    bool match_case = false;
    bool whole_words = false;

    explicit Needle(const Query& query)
        : text(query.text), match_case(query.match_case), whole_words(query.whole_words) {
        session::detail::append_folded(folded, query.text);
    }

    bool empty() const { return text.empty(); }

    // The query's UTF-16 units, made when a text that may hold it is first met:
    // a long query that no text can hold (a paste of megabytes into the search
    // field) costs the search its quick test alone.
    const std::u16string& units() const {
        if (!units_) units_ = text::to_utf16(text);
        return *units_;
    }

    std::optional<search::Match> first_in(std::string_view searched) const {
        auto found = search::find_units(text::to_utf16(searched), units(), match_case, whole_words, 1);
        if (found.empty()) return std::nullopt;
        return found.front();
    }

private:
    mutable std::optional<std::u16string> units_;
};

#if defined(__SSE2__)
// The first position in [from, last_start] where the needle (two bytes or more)
// starts, testing sixteen positions at a time for its first and last byte and
// comparing the rest only where both are there. Gives last_start + 1 when there is
// none. Each position that passes the test but does not hold the needle uses up one
// unit of `budget`; once none is left, the position reached is given unchecked.
std::size_t find_sse2(const char* base, std::size_t from, std::size_t last_start, std::string_view needle,
                      std::size_t& budget) {
    const std::size_t m = needle.size();
    const __m128i first = _mm_set1_epi8(needle.front());
    const __m128i last = _mm_set1_epi8(needle.back());
    std::size_t i = from;
    for (; i + 15 <= last_start; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + i + m - 1));
        const __m128i both = _mm_and_si128(_mm_cmpeq_epi8(a, first), _mm_cmpeq_epi8(b, last));
        auto mask = static_cast<unsigned>(_mm_movemask_epi8(both));
        while (mask != 0) {
            const std::size_t at = i + static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(base + at + 1, needle.data() + 1, m - 2) == 0) return at;
            if (budget == 0) return at;
            --budget;
            mask &= mask - 1;
        }
    }
    for (; i <= last_start; ++i)
        if (base[i] == needle.front() && std::memcmp(base + i + 1, needle.data() + 1, m - 1) == 0) return i;
    return last_start + 1;
}
#endif

// Finds a folded needle in folded text: with SSE2 by its first and last byte, and
// where that test passes too often to pay (long runs of one letter) with memmem,
// whose time stays linear.
class Scanner {
public:
    explicit Scanner(std::string_view needle) : needle_(needle) {}

    std::string_view needle() const { return needle_; }

    // The first occurrence at or after `from`, or npos.
    std::size_t find(std::string_view text, std::size_t from) const {
        const std::size_t m = needle_.size();
        if (m == 0 || from > text.size() || text.size() - from < m) return std::string_view::npos;
#if defined(__SSE2__)
        if (m >= 2) {
            const std::size_t last_start = text.size() - m;
            std::size_t budget = 64 + (last_start - from) / 8;
            const std::size_t at = find_sse2(text.data(), from, last_start, needle_, budget);
            if (at > last_start) return std::string_view::npos;
            if (budget > 0 || std::memcmp(text.data() + at, needle_.data(), m) == 0) return at;
            return find_linear(text, at);
        }
#endif
        return find_linear(text, from);
    }

private:
    std::size_t find_linear(std::string_view text, std::size_t from) const {
        const void* found = memmem(text.data() + from, text.size() - from, needle_.data(), needle_.size());
        if (!found) return std::string_view::npos;
        return static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
    }

    std::string_view needle_;
};

// Which texts of a folded page the needle occurs in, whole: the only texts that can
// hold a match.
class Candidates {
public:
    // False when no text of the page can hold a match.
    bool scan(FoldedPage page, const Scanner& scanner) {
        any_ = false;
        const std::string_view needle = scanner.needle();
        if (needle.empty()) return false;
        std::size_t from = 0;
        std::size_t text = 0;
        for (;;) {
            const std::size_t at = scanner.find(page.folded, from);
            if (at == std::string_view::npos) break;
            while (page.ends[text] <= at) ++text;
            if (at + needle.size() <= page.ends[text]) {
                if (!any_) marks_.assign(page.ends.size(), 0);
                any_ = true;
                marks_[text] = 1;
                from = page.ends[text];
            } else {
                // An occurrence running from one text into the next is no match.
                from = at + 1;
            }
        }
        return any_;
    }

    bool may_hold(std::size_t text) const { return any_ && marks_[text] != 0; }

private:
    std::vector<char> marks_;
    bool any_ = false;
};

bool is_todo_filter(ContentFilter filter) {
    return filter == ContentFilter::OpenToDos || filter == ContentFilter::CompletedToDos;
}

// Under a to-do filter only the to-dos of that state take part.
bool takes_part(const model::NoteBlock& block, ContentFilter filter) {
    if (!is_todo_filter(filter)) return true;
    return block.kind == model::BlockKind::Checklist && block.checked == (filter == ContentFilter::CompletedToDos);
}

std::size_t cell_count(const model::NoteBlock& block) {
    std::size_t count = 0;
    for (const auto& row : block.cells) count += row.size();
    return count;
}

// Calls visit(notebook, section, page handle, position) for every page in the
// query's scope, in workspace order, until it answers false. The position counts
// every page of the workspace, in scope or not.
template <class Workspace, class Visit>
void for_each_page_in_scope(Workspace& workspace, const Query& query, Visit&& visit) {
    const auto is = [&](const std::string& id) { return query.scope_id && *query.scope_id == id; };
    std::size_t position = 0;
    for (auto& notebook : workspace.notebooks) {
        const bool notebook_out = query.scope == SearchScope::ThisNotebook && !is(notebook.id);
        for (auto& section : notebook.sections) {
            const bool section_out = notebook_out || (query.scope == SearchScope::ThisSection && !is(section.id));
            if (section_out) {
                position += section.pages.size();
                continue;
            }
            for (auto& page : section.pages) {
                const std::size_t at = position++;
                if (query.scope == SearchScope::ThisPage && !is(page->id)) continue;
                if (!visit(notebook, section, page, at)) return;
            }
        }
    }
}

float measured_height(const ContainerHeight& measure, const model::NoteBlock& block) {
    // A measure that gives no number leaves the container as tall as it was.
    float height = measure ? measure(block) : block.height;
    if (!std::isfinite(height)) height = block.height;
    return std::clamp(height, min_height, limits::max_note_side);
}

// Collects the hits of one search.
class HitList {
public:
    explicit HitList(const Query& query) : limit_(query.limit) {}

    void start_page(const model::Notebook& notebook, const model::NoteSection& section, const model::NotePage& page) {
        notebook_ = &notebook;
        section_ = &section;
        page_ = &page;
    }

    // Adds a hit on the current page; true when the list is full.
    bool add(model::OptText block_id, std::optional<std::pair<std::size_t, std::size_t>> cell,
             std::optional<search::Match> match, std::string snippet) {
        Hit hit;
        hit.page_id = page_->id;
        hit.page_title = page_->title;
        hit.notebook_id = notebook_->id;
        hit.section_id = section_->id;
        hit.location = notebook_->title + " / " + section_->title;
        hit.block_id = std::move(block_id);
        hit.cell = cell;
        if (match) {
            hit.start = match->start;
            hit.length = match->length;
        }
        hit.snippet = std::move(snippet);
        hits_.push_back(std::move(hit));
        return full();
    }

    // The limit is tested after each hit, so a limit of 0 still gives the first one.
    bool full() const { return !hits_.empty() && hits_.size() >= limit_; }
    std::vector<Hit> take() { return std::move(hits_); }

private:
    std::size_t limit_;
    const model::Notebook* notebook_ = nullptr;
    const model::NoteSection* section_ = nullptr;
    const model::NotePage* page_ = nullptr;
    std::vector<Hit> hits_;
};

std::string joined(const std::vector<std::string>& tags) {
    std::string out;
    for (const auto& tag : tags) {
        if (!out.empty()) out += ' ';
        out += tag;
    }
    return out;
}

// The hit one container gives, if any: its text, else its first matching cell,
// else (outside the to-do filters) its tags. Text indexes follow FoldedPage.
bool search_container(const model::NoteBlock& block, std::size_t text_index, const Query& query,
                      const Needle& needle, const Candidates& candidates, HitList& hits) {
    if (query.filter != ContentFilter::TagsOnly) {
        if (needle.empty())
            return hits.add(block.id, std::nullopt, search::Match{0, 0}, search::snippet(block.text, 0));
        if (candidates.may_hold(text_index)) {
            if (const auto match = needle.first_in(block.text))
                return hits.add(block.id, std::nullopt, match, search::snippet(block.text, match->start));
        }
        std::size_t cell_index = text_index + 1;
        for (std::size_t r = 0; r < block.cells.size(); ++r) {
            for (std::size_t c = 0; c < block.cells[r].size(); ++c, ++cell_index) {
                if (!candidates.may_hold(cell_index)) continue;
                const std::string& cell = block.cells[r][c];
                if (const auto match = needle.first_in(cell))
                    return hits.add(block.id, std::pair{r, c}, match, search::snippet(cell, match->start));
            }
        }
    }
    if (is_todo_filter(query.filter)) return false;
    std::size_t tag_index = text_index + 1 + cell_count(block);
    for (const auto& tag : block.tags) {
        if (candidates.may_hold(tag_index++) && needle.first_in(tag)) {
            const std::string& shown = block.text.empty() ? joined(block.tags) : block.text;
            return hits.add(block.id, std::nullopt, std::nullopt, search::snippet(shown, std::nullopt));
        }
    }
    return false;
}

// Hits in the text recognised in the page's pictures and handwriting. That text is
// the caller's and may change at any time, so it is folded afresh, into `scratch`,
// for the quick test before the scanner sees it.
bool search_recognized(const model::NotePage& page, FoldedPage folded, const Needle& needle, const Scanner& scanner,
                       const RecognizedText& recognized, std::string& scratch, HitList& hits) {
    if (!recognized) return false;
    const auto search_source = [&](std::string_view key, const std::string* block_id, std::string_view kind) {
        const auto text = recognized(key);
        if (!text) return false;
        scratch.clear();
        session::detail::append_folded(scratch, *text);
        if (scanner.find(scratch, 0) == std::string_view::npos) return false;
        const auto match = needle.first_in(*text);
        if (!match) return false;
        std::string snippet(kind);
        snippet += ": ";
        snippet += search::snippet(*text, match->start);
        return hits.add(block_id ? model::OptText(*block_id) : std::nullopt, std::nullopt, std::nullopt,
                        std::move(snippet));
    };
    for (const auto& [index, key] : folded.picture_keys)
        if (search_source(key, &page.blocks[index].id, "Picture")) return true;
    return search_source(folded.ink_key, nullptr, "Handwriting");
}

}  // namespace

std::vector<Hit> Session::search_including(const Query& query, const RecognizedText& recognized) const {
    const bool all_content = query.filter == ContentFilter::AllContent;
    if (query.text.empty() && (all_content || query.filter == ContentFilter::TagsOnly)) return {};
    const Needle needle(query);
    const Scanner scanner(needle.folded);
    HitList hits(query);
    Candidates candidates;
    std::string scratch;
    // Every to-do in scope is a hit of an empty query: nothing to scan for.
    if (!needle.empty()) search_index_.refresh(workspace_);

    for_each_page_in_scope(workspace_, query, [&](const model::Notebook& notebook, const model::NoteSection& section,
                                                 const model::PageRef& handle, std::size_t position) {
        const model::NotePage& page = *handle;
        const FoldedPage folded = needle.empty() ? FoldedPage{} : search_index_.at(position);
        const bool scan_texts = needle.empty() || candidates.scan(folded, scanner);
        if (!scan_texts && !all_content) return true;
        hits.start_page(notebook, section, page);

        if (scan_texts) {
            if (all_content && query.include_titles && candidates.may_hold(0)) {
                if (const auto match = needle.first_in(page.title))
                    if (hits.add(std::nullopt, std::nullopt, match, search::snippet(page.title, match->start)))
                        return false;
            }
            std::size_t text_index = 1;
            for (const auto& block : page.blocks) {
                const std::size_t this_text = text_index;
                text_index += 1 + cell_count(block) + block.tags.size();
                if (!takes_part(block, query.filter)) continue;
                if (search_container(block, this_text, query, needle, candidates, hits)) return false;
            }
        }
        if (all_content && search_recognized(page, folded, needle, scanner, recognized, scratch, hits)) return false;
        return true;
    });
    return hits.take();
}

Result<ReplaceCounts> Session::replace_all(const Query& query, std::string_view replacement,
                                           const ContainerHeight& measure) {
    if (query.text.empty()) return fail("Enter the text to find.");
    if (query.filter == ContentFilter::TagsOnly) return fail("Tag labels are not replaced by text replacement.");
    const Needle needle(query);
    const Scanner scanner(needle.folded);
    ReplaceCounts counts;
    Candidates candidates;

    // Replaces in the containers of one page; true when the page changed.
    const auto replace_in_page = [&](model::PageRef& page) -> Result<bool> {
        bool changed = false;
        std::size_t text_index = 1;
        for (std::size_t b = 0; b < page->blocks.size(); ++b) {
            const model::NoteBlock& block = page->blocks[b];
            const std::size_t this_text = text_index;
            text_index += 1 + cell_count(block) + block.tags.size();
            if (!takes_part(block, query.filter)) continue;

            if (candidates.may_hold(this_text)) {
                model::NoteBlock edited = block;
                auto replaced = rich_text::replace_all(edited, query.text, replacement, query.match_case,
                                                       query.whole_words);
                if (!replaced) return std::unexpected(replaced.error());
                counts.matches += *replaced;
                if (edited.text != block.text) {
                    edited.height = measured_height(measure, edited);
                    page.mut().blocks[b] = std::move(edited);
                    ++counts.places;
                    changed = true;
                }
            }
            std::size_t cell_index = this_text + 1;
            for (std::size_t r = 0; r < page->blocks[b].cells.size(); ++r) {
                for (std::size_t c = 0; c < page->blocks[b].cells[r].size(); ++c, ++cell_index) {
                    if (!candidates.may_hold(cell_index)) continue;
                    const std::string& cell = page->blocks[b].cells[r][c];
                    const auto matches = search::find_units(text::to_utf16(cell), needle.units(), query.match_case,
                                                            query.whole_words, search::no_limit);
                    if (matches.empty()) continue;
                    counts.matches += matches.size();
                    std::string next = search::replace_plain(cell, matches, replacement);
                    if (text::utf16_len(next) > limits::max_cell_units)
                        return fail("Replacement exceeds the content length limit.");
                    if (next == cell) continue;
                    page.mut().blocks[b].cells[r][c] = std::move(next);
                    ++counts.places;
                    changed = true;
                }
            }
        }
        return changed;
    };

    auto done = commit(
        "Replace all",
        [&](model::Workspace& live) -> Result<void> {
            Result<void> outcome;
            search_index_.refresh(live);
            for_each_page_in_scope(live, query, [&](model::Notebook&, model::NoteSection&, model::PageRef& page,
                                                    std::size_t position) {
                if (!candidates.scan(search_index_.at(position), scanner)) return true;
                auto changed = replace_in_page(page);
                if (!changed) {
                    outcome = std::unexpected(changed.error());
                    return false;
                }
                if (*changed) {
                    page.mut().modified = model::now();
                    ++counts.pages;
                }
                return true;
            });
            return outcome;
        },
        false);
    if (!done) return std::unexpected(done.error());
    return counts;
}

}  // namespace pimo
