// Workspace search and replace-all.
//
// Every searched text is matched with search::find_units, so hits are exactly what
// that scanner gives. A search runs after every keystroke over the whole workspace,
// so it first asks a cheaper question of the folded copy each page keeps in the
// search index: does the folded needle occur whole inside this text at all? A match
// of the scanner is always such an occurrence (folding maps unit to unit and keeps
// character boundaries, and UTF-8 keeps substrings of whole characters as
// substrings), so a text where it does not occur holds no match whatever the flags,
// and only the texts where it does are handed to the scanner.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string.h>  // memmem

#include "core/rich_text.h"
#include "core/search.h"
#include "core/session.h"
#include "core/text.h"

namespace pimo {

namespace session::detail {

namespace {

// Appends the text with every unit folded as the scanner folds it when case is
// ignored, encoded as UTF-8: the same as folding the text's UTF-16 units and
// encoding them back.
void append_folded(std::string& out, std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            const char16_t folded = text::fold_upper_unit(byte);
            if (folded < 0x80) {
                out.push_back(static_cast<char>(folded));
            } else {
                text::append_utf8(out, folded);
            }
            ++i;
            continue;
        }
        char32_t c = text::next_code_point(text, i);
        if (c < 0x10000) c = text::fold_upper_unit(static_cast<char16_t>(c));
        text::append_utf8(out, c);
    }
}

std::shared_ptr<const FoldedPage> fold(const model::PageRef& handle) {
    const model::NotePage& page = *handle;
    auto out = std::make_shared<FoldedPage>();
    out->page = handle;
    std::size_t bytes = page.title.size();
    std::size_t texts = 1;
    for (const auto& block : page.blocks) {
        bytes += block.text.size();
        ++texts;
        for (const auto& row : block.cells) {
            for (const auto& cell : row) bytes += cell.size();
            texts += row.size();
        }
        for (const auto& tag : block.tags) bytes += tag.size();
        texts += block.tags.size();
    }
    out->folded.reserve(bytes + bytes / 8);
    out->ends.reserve(texts);
    const auto add = [&](std::string_view text) {
        append_folded(out->folded, text);
        out->ends.push_back(out->folded.size());
    };
    add(page.title);
    for (std::size_t b = 0; b < page.blocks.size(); ++b) {
        const auto& block = page.blocks[b];
        add(block.text);
        for (const auto& row : block.cells)
            for (const auto& cell : row) add(cell);
        for (const auto& tag : block.tags) add(tag);
        if (block.kind == model::BlockKind::Image) out->picture_keys.emplace_back(b, "picture:" + block.id);
    }
    out->ink_key = "ink:" + page.id;
    return out;
}

}  // namespace

const FoldedPage& SearchIndex::page(const model::PageRef& page, std::size_t position) {
    if (position < by_position_.size()) {
        const Folded& known = by_position_[position];
        if (known && known->page.same(page)) return *known;
    } else {
        by_position_.resize(position + 1);
    }
    auto found = by_id_.find(page->id);
    if (found == by_id_.end()) {
        found = by_id_.emplace(page->id, fold(page)).first;
    } else if (!found->second->page.same(page)) {
        found->second = fold(page);
    }
    by_position_[position] = found->second;
    return *found->second;
}

void SearchIndex::finish_walk(std::size_t workspace_pages) {
    if (by_position_.size() > workspace_pages) by_position_.resize(workspace_pages);
    if (by_id_.size() <= 2 * workspace_pages + 64) return;
    by_id_.clear();
    for (const auto& known : by_position_)
        if (known) by_id_.insert_or_assign(known->page->id, known);
}

}  // namespace session::detail

namespace {

using session::detail::FoldedPage;

constexpr std::size_t max_cell_units = 100'000;
constexpr float min_height = 40.0f;
constexpr float max_height = 20'000.0f;

struct Needle {
    std::u16string units;
    // The units folded and encoded as UTF-8, for the quick test over folded pages.
    std::string folded;
    bool match_case = false;
    bool whole_words = false;

    explicit Needle(const Query& query)
        : units(text::to_utf16(query.text)), match_case(query.match_case), whole_words(query.whole_words) {
        session::detail::append_folded(folded, query.text);
    }

    std::optional<search::Match> first_in(std::string_view text) const {
        auto found = search::find_units(text::to_utf16(text), units, match_case, whole_words, 1);
        if (found.empty()) return std::nullopt;
        return found.front();
    }
};

// Which texts of a folded page the needle occurs in, whole: the only texts that can
// hold a match.
class Candidates {
public:
    // False when no text of the page can hold a match.
    bool scan(const FoldedPage& page, std::string_view needle) {
        any_ = false;
        if (needle.empty()) return false;
        const char* base = page.folded.data();
        const std::size_t size = page.folded.size();
        std::size_t from = 0;
        std::size_t text = 0;
        while (from + needle.size() <= size) {
            const void* found = memmem(base + from, size - from, needle.data(), needle.size());
            if (!found) break;
            const auto at = static_cast<std::size_t>(static_cast<const char*>(found) - base);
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

std::size_t page_count(const model::Workspace& workspace) {
    std::size_t count = 0;
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections) count += section.pages.size();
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
    return std::clamp(height, min_height, max_height);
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
        if (needle.units.empty()) return hits.add(block.id, std::nullopt, search::Match{0, 0}, search::snippet(block.text, 0));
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
            const std::string snippet = search::snippet(block.text.empty() ? joined(block.tags) : block.text, std::nullopt);
            return hits.add(block.id, std::nullopt, std::nullopt, snippet);
        }
    }
    return false;
}

// Hits in the text recognised in the page's pictures and handwriting.
bool search_recognized(const model::NotePage& page, const FoldedPage& folded, const Needle& needle,
                       const RecognizedText& recognized, HitList& hits) {
    if (!recognized) return false;
    const auto search_source = [&](std::string_view key, model::OptText block_id, std::string_view kind) {
        const auto text = recognized(key);
        if (!text) return false;
        const auto match = needle.first_in(*text);
        if (!match) return false;
        std::string snippet(kind);
        snippet += ": ";
        snippet += search::snippet(*text, match->start);
        return hits.add(std::move(block_id), std::nullopt, std::nullopt, std::move(snippet));
    };
    for (const auto& [index, key] : folded.picture_keys)
        if (search_source(key, page.blocks[index].id, "Picture")) return true;
    return search_source(folded.ink_key, std::nullopt, "Handwriting");
}

}  // namespace

std::vector<Hit> Session::search_including(const Query& query, const RecognizedText& recognized) const {
    const bool all_content = query.filter == ContentFilter::AllContent;
    if (query.text.empty() && (all_content || query.filter == ContentFilter::TagsOnly)) return {};
    const Needle needle(query);
    HitList hits(query);
    Candidates candidates;
    static const FoldedPage no_texts;

    for_each_page_in_scope(workspace, query, [&](const model::Notebook& notebook, const model::NoteSection& section,
                                                 const model::PageRef& handle, std::size_t position) {
        const model::NotePage& page = *handle;
        // Every to-do in scope is a hit of an empty query: nothing to scan for.
        const FoldedPage& folded = needle.units.empty() ? no_texts : search_index_.page(handle, position);
        const bool scan_texts = needle.units.empty() || candidates.scan(folded, needle.folded);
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
        if (all_content && search_recognized(page, folded, needle, recognized, hits)) return false;
        return true;
    });
    search_index_.finish_walk(page_count(workspace));
    return hits.take();
}

Result<ReplaceCounts> Session::replace_all(const Query& query, std::string_view replacement,
                                           const ContainerHeight& measure) {
    if (query.text.empty()) return fail("Enter the text to find.");
    if (query.filter == ContentFilter::TagsOnly) return fail("Tag labels are not replaced by text replacement.");
    const Needle needle(query);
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
                    const auto matches = search::find_units(text::to_utf16(cell), needle.units, query.match_case,
                                                            query.whole_words, search::no_limit);
                    if (matches.empty()) continue;
                    counts.matches += matches.size();
                    std::string next = search::replace_plain(cell, matches, replacement);
                    if (text::utf16_len(next) > max_cell_units)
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
            for_each_page_in_scope(live, query, [&](model::Notebook&, model::NoteSection&, model::PageRef& page,
                                                    std::size_t position) {
                if (!candidates.scan(search_index_.page(page, position), needle.folded)) return true;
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
            search_index_.finish_walk(page_count(live));
            return outcome;
        },
        false);
    if (!done) return std::unexpected(done.error());
    return counts;
}

}  // namespace pimo
