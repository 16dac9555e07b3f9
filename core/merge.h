#pragma once
// The three-way merge of another running copy's saved workspace into this one.
//
// base is the workspace as this window last loaded or saved it, ours the live
// workspace and theirs what the other copy saved. The merged workspace starts as
// theirs with our settings; our changes since base are carried over: first the
// organisation (notebooks, section groups, sections), then every page, then the
// page order of every section, the copies of pages both sides changed
// differently, our deletions and a final tidy. The inputs are only read; pages the
// merge does not change keep their shared handles.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace pimo::merge {

// The counts shown to the user after a merge.
struct MergeReport {
    // Pages this window changed, decided without keeping a second copy.
    std::uint64_t from_here = 0;
    // Pages only the other copy changed.
    std::uint64_t from_there = 0;
    // Pages both sides changed differently; this window's version became a copy.
    std::uint64_t kept_twice = 0;
    // Pages put into the "Recovered" section because their section is gone.
    std::uint64_t recovered = 0;
    // Recycle-bin entries removed because the merged bin was over its limit.
    std::uint64_t trimmed = 0;

    friend bool operator==(const MergeReport&, const MergeReport&) = default;
};

// This window's copy of a page both sides changed differently: the page keeps its
// id and holds theirs' version, the copy holds this window's under fresh ids. A
// window editing the page follows its edit there by these ids, never by the
// copy's title, which a user's page may share.
struct KeptCopy {
    std::string page;
    std::string copy;
    // Each container and stroke id of this window's page, and its id in the copy.
    std::unordered_map<std::string, std::string> ids;

    friend bool operator==(const KeptCopy&, const KeptCopy&) = default;
};

// How a page entered the report's counts.
enum class Counted : std::uint8_t { FromHere, FromThere, KeptTwice };

struct Merged {
    model::Workspace workspace;
    MergeReport report;
    // The copies made of pages changed in both, in the order they were made.
    std::vector<KeptCopy> copies;
    // The page counted in the report under each id (a page kept twice under its own).
    std::unordered_map<std::string, Counted> counted;
};

// Checks a merged workspace against every rule of the document.
using Validator = std::function<Result<void>(const model::Workspace&)>;

// Merges the three workspaces. Fails only when the merged workspace breaks a rule
// of the document; the error is validation's own. Without a validator the whole
// workspace is validated; a window passes its session's `Session::validate`, which
// reuses the checks of the pages the merge left untouched.
Result<Merged> three_way(const model::Workspace& base, const model::Workspace& ours, const model::Workspace& theirs,
                         const Validator& validator = {});

// The notice text of a successful merge.
std::string summary(const MergeReport& report);

// --- Steps of the merge that stand on their own ------------------------------

// True when the pages are equal in every field except "modified", "level",
// "isFavorite" and "isCollapsed".
bool same_content(const model::NotePage& a, const model::NotePage& b);

// This window's version of a page both sides changed differently, as a separate
// page: fresh ids for the page, its containers and strokes (connector ends follow
// their containers), the title marked " (from this window)", no saved versions.
// `ids`, when given, receives each container and stroke id with its new one.
model::NotePage fresh_copy(const model::NotePage& page, std::unordered_map<std::string, std::string>* ids = nullptr);

// Where a container or stroke of the page `kept` copies is in the copy: under its
// new id, or, when the copy's ids do not name it, under its own. Such an id came to
// the page after the copy was made (a note added while the merge was written), and
// a merge of the window's later changes on top carries it into the copy as it is.
// Whatever points into the page (an edit, a selection) finds its way by this.
std::string in_copy(const KeptCopy& kept, const std::string& id);

// Gives fresh ids in each copy's map to the containers and strokes that `ours`'s
// version of the copied page holds unnamed while `merged`'s page still holds them:
// a note this window brought back (an Undo of its deletion) after the copy was
// made. Left unnamed, `in_copy` would carry it into the copy under the id the
// other version of the page keeps, and the workspace would hold that id twice.
void name_returned(std::vector<KeptCopy>& copies, const model::Workspace& ours, const model::Workspace& merged);

// The workspace with each page of `copies` standing as its copy would: under the
// copy's id and ids (`in_copy`), titled as the copy is, without saved versions.
// Merging a window's later changes on top of a merge that made those copies with
// this view of both its sides carries them into this window's copy instead of
// keeping the page twice again.
model::Workspace follow_copies(const model::Workspace& workspace, const std::vector<KeptCopy>& copies);

// Counts `later`, a merge of the window's later changes on top of `first`, into
// `first` (its report, the pages counted and the copies made), each page counted
// once: pages `first` counted, and its copies, keep what `first` said of them,
// unless `later` kept the page twice, which made one more copy of it. The
// workspace of `first` is left as it is.
void combine(Merged& first, const Merged& later);

// Keeps a page twice once the merge is done, as the merge keeps a page both sides
// changed differently: the merged workspace's live page of `ours`'s id stays, and
// `ours`, this window's version of it, becomes its copy right after it and its
// subpages, counted as kept twice and listed in the copies. False, and nothing
// changed, when the merged workspace holds no live page of that id.
bool keep_twice(Merged& merged, const model::NotePage& ours);

// What this window deleted since base, to be deleted in the merge too once empty.
struct Deletions {
    std::vector<std::string> notebooks;
    std::vector<std::string> sections;
    std::vector<std::pair<std::string, std::string>> groups;  // (notebook id, group id)

    friend bool operator==(const Deletions&, const Deletions&) = default;
};

// Carries this window's new and changed notebooks, section groups and sections
// into the merged notebooks, which enter as theirs; returns what this window
// deleted, without deleting it.
Deletions organisation(const std::vector<model::Notebook>& base, const std::vector<model::Notebook>& ours,
                       const std::vector<model::Notebook>& theirs, model::Workspace& merged);

// Removes the deleted sections, groups and notebooks that have become empty.
void apply_deletions(model::Workspace& merged, const Deletions& deletions);

// Repairs the group tree the union of two sides may leave broken (duplicate ids,
// dangling or cyclic parents, sections naming missing groups), normalises page
// levels, trims the recycle bin to its limit and settles the selection (ours,
// else theirs, else the first page). Returns the number of entries trimmed.
std::uint64_t tidy(model::Workspace& merged, const model::Workspace& theirs);

}  // namespace pimo::merge
