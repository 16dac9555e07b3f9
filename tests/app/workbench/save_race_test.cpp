// Two and three windows on one notebook file, driven by a seeded random plan:
// edits, saves, background results handed on at random moments, a restore, an
// import, undo, and now and then a window that stops without saving. Every edit
// carries a token unique to its window and step; at the end every token its own
// window did not take away is in the file, whatever the others did meanwhile, and
// every page kept twice was told once: the notices count at least as many pages
// kept twice as the file holds copies, and no copy was copied again.
//
// PIMO_SAVE_RACE_RUNS multiplies the number of seeds run (for a longer search).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/platform/background.h"
#include "core/interchange.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

// Every title and note text of the stored workspace, the recycle bin's included.
std::string stored_text(const std::filesystem::path& database) {
    const auto stored = stored_workspace(database);
    if (!stored) return {};
    std::string text;
    const auto add = [&text](const model::NotePage& page) {
        text += page.title + "\n";
        for (const auto& block : page.blocks) text += block.text + "\n";
    };
    for (const auto& notebook : stored->notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) add(*page);
    for (const auto& entry : stored->trash) add(*entry.page);
    return text;
}

constexpr std::string_view kCopySuffix = " (from this window)";

// The stored pages that are a window's copies of a page kept twice: id and title.
std::map<std::string, std::string> stored_copies(const std::filesystem::path& database) {
    std::map<std::string, std::string> titles;
    const auto stored = stored_workspace(database);
    if (!stored) return titles;
    const auto add = [&titles](const model::NotePage& page) {
        if (page.title.find(kCopySuffix) != std::string::npos) titles.emplace(page.id, page.title);
    };
    for (const auto& notebook : stored->notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) add(*page);
    for (const auto& entry : stored->trash) add(*entry.page);
    return titles;
}

// The pages a notice says were kept twice.
std::uint64_t kept_twice(const std::string& notice) {
    constexpr std::string_view kKept = " changed in both, kept twice";
    const std::size_t end = notice.find(kKept);
    if (end == std::string::npos) return 0;
    const std::size_t start = notice.rfind(", ", end);
    if (start == std::string::npos) return 0;
    return std::stoull(notice.substr(start + 2, end - start - 2));
}

// One window of the run and what it must find in the file at the end.
struct Copy {
    std::unique_ptr<Window> window;
    // The notices it showed, each once.
    std::vector<std::string> notices;
    // Whether a merge was running, or installed and not yet told, after the last
    // step, and the copies the file held when it began.
    bool merging = false;
    std::map<std::string, std::string> copies_before_merge;
    // Pages this window made, with the token each holds now.
    std::map<std::string, std::string> own;
    // Tokens of this window's that the file must hold.
    std::set<std::string> expected;
};

// What one edit did, for its undo.
struct Edit {
    enum Kind { Note, NewPage, Rename, Delete, Restore, Import } kind;
    std::string token;
    std::string page;      // the page it made, renamed or deleted
    std::string previous;  // the token a rename or a delete took away
};

struct Case {
    const char* name;
    std::size_t copies;
    std::uint32_t seed;
    int steps;
    bool stops;  // a window may stop without saving
};

class SaveRace {
public:
    SaveRace(const Case& c, const std::filesystem::path& database) : case_(c), database_(database), random_(c.seed) {
        store_workspace(database_, small_workspace());
        const auto stored = stored_workspace(database_);
        for (const auto& section : stored->notebooks.at(0).sections) {
            sections_.push_back(section.id);
            for (const auto& page : section.pages) shared_.push_back(page->id);
        }
        for (std::size_t i = 0; i < c.copies; ++i) {
            copies_.emplace_back();
            copies_.back().window = std::make_unique<Window>(database_);
        }
        for (Copy& copy : copies_) record_notices(copy);
    }

    void run() {
        for (int step = 0; step < case_.steps; ++step) {
            const std::size_t who = pick(copies_.size());
            if (copies_[who].window) edit(who, step);
            happen();
            watch_merges();
        }
        finish();
        check();
    }

private:
    // A notice is shown within an operation, and the views re-read it at its end.
    static void record_notices(Copy& copy) {
        Workbench& bench = **copy.window;
        QObject::connect(&bench, &Workbench::changed, [&copy, &bench, shown = std::optional<Notice>()](unsigned) mutable {
            if (!bench.overlays.notice || bench.overlays.notice == shown) return;
            shown = bench.overlays.notice;
            copy.notices.push_back(shown->text);
        });
    }

    // The pages kept twice that the notices of every window told.
    std::uint64_t told_kept_twice() const {
        std::uint64_t told = 0;
        for (const Copy& copy : copies_)
            for (const auto& notice : copy.notices) told += kept_twice(notice);
        return told;
    }

    // A merge that begins may end, after rounds, in a write its window never tells
    // if the window stops, before or after it is installed, until a save writes
    // it: what the file held before is not that merge's.
    void watch_merges() {
        for (Copy& copy : copies_) {
            if (!copy.window) continue;
            const auto& saving = (*copy.window)->saving;
            const bool merging = saving.merging() || saving.merge_untold();
            if (merging && !copy.merging) copy.copies_before_merge = stored_copies(database_);
            copy.merging = merging;
        }
    }

    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }

    void edit(std::size_t who, int step) {
        Copy& copy = copies_[who];
        Workbench& bench = **copy.window;
        const std::string token = "T" + std::to_string(who) + "s" + std::to_string(step) + "E";
        const int roll = static_cast<int>(pick(100));
        std::optional<Edit> made;
        if (roll < 35) {
            model::NoteBlock block;
            block.text = token;
            const std::string page = shared_[pick(shared_.size())];
            if (bench.session.add_block(page, std::move(block))) made = Edit{Edit::Note, token, page, {}};
        } else if (roll < 60 || copy.own.empty()) {
            if (auto page = bench.session.append_page(sections_[pick(sections_.size())], token, chance(0.5)))
                made = Edit{Edit::NewPage, token, *page, {}};
        } else if (roll < 80) {
            auto at = std::next(copy.own.begin(), static_cast<std::ptrdiff_t>(pick(copy.own.size())));
            if (bench.session.rename_page(at->first, token)) made = Edit{Edit::Rename, token, at->first, at->second};
        } else if (roll < 88) {
            auto at = std::next(copy.own.begin(), static_cast<std::ptrdiff_t>(pick(copy.own.size())));
            if (bench.session.delete_page(at->first)) made = Edit{Edit::Delete, {}, at->first, at->second};
        } else if (roll < 94) {
            // A backup opened: what the window has, and one page more.
            Session backup(bench.workspace());
            auto page = backup.append_page(sections_[pick(sections_.size())], token, false);
            if (page && bench.session.replace(backup.workspace())) made = Edit{Edit::Restore, token, *page, {}};
        } else {
            auto page = interchange::import_text("imported " + token, "Imported");
            if (page) {
                const std::string id = page->id;
                if (bench.session.insert_page(sections_[pick(sections_.size())], "Import", std::move(*page)))
                    made = Edit{Edit::Import, token, id, {}};
            }
        }
        if (!made) return;
        take_up_changes(bench);
        if (made->kind == Edit::Restore) bench.save_now();
        apply(copy, *made, true);
        if (!chance(0.15)) return;
        // Undone at once, or after a save: never after a merge, which ends the history.
        const std::size_t entries = bench.session.undo_entries().size();
        if (chance(0.5)) copy.window->platform.clock.advance(std::chrono::milliseconds(pick(700)));
        if (entries == 0 || bench.session.undo_entries().size() != entries) return;
        if (!bench.session.undo()) return;
        take_up_changes(bench);
        apply(copy, *made, false);
    }

    // The edit's tokens in the window's expectation, or out of it when undone.
    static void apply(Copy& copy, const Edit& edit, bool done) {
        switch (edit.kind) {
            case Edit::Note:
            case Edit::Import:
                done ? void(copy.expected.insert(edit.token)) : void(copy.expected.erase(edit.token));
                if (edit.kind == Edit::Import) done ? void(copy.own[edit.page] = edit.token) : void(copy.own.erase(edit.page));
                break;
            case Edit::NewPage:
            case Edit::Restore:
                if (done) {
                    copy.expected.insert(edit.token);
                    copy.own[edit.page] = edit.token;
                } else {
                    copy.expected.erase(edit.token);
                    copy.own.erase(edit.page);
                }
                break;
            case Edit::Rename:
                if (done) {
                    copy.expected.erase(edit.previous);
                    copy.expected.insert(edit.token);
                    copy.own[edit.page] = edit.token;
                } else {
                    copy.expected.erase(edit.token);
                    copy.expected.insert(edit.previous);
                    copy.own[edit.page] = edit.previous;
                }
                break;
            case Edit::Delete:
                if (done) {
                    copy.expected.erase(edit.previous);
                    copy.own.erase(edit.page);
                } else {
                    copy.expected.insert(edit.previous);
                    copy.own[edit.page] = edit.previous;
                }
                break;
        }
    }

    // Time passes for one window, background work ends, results arrive, or a window stops.
    void happen() {
        const int roll = static_cast<int>(pick(100));
        if (roll < 40) {
            Copy& copy = copies_[pick(copies_.size())];
            if (copy.window) copy.window->platform.clock.advance(std::chrono::milliseconds(pick(900)));
        } else if (roll < 60) {
            QThreadPool::globalInstance()->waitForDone();
        } else if (roll < 85) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        } else if (roll < 87 && case_.stops && !stopped_) {
            stop(pick(copies_.size()));
        }
    }

    // The window ends without its quit: it is held only to what it had saved.
    void stop(std::size_t who) {
        Copy& copy = copies_[who];
        if (!copy.window) return;
        watch_merges();
        copy.window.reset();
        stopped_ = true;
        // Work it started may still write: what it wrote by the end is read then.
        QThreadPool::globalInstance()->waitForDone();
        // A merge it wrote is never told: the copies the file gained since its merge
        // began may be its own.
        if (copy.merging) {
            for (const auto& [id, title] : stored_copies(database_)) untold_ += !copy.copies_before_merge.contains(id);
        }
        const std::string text = stored_text(database_);
        std::erase_if(copy.expected, [&text](const std::string& token) { return text.find(token) == std::string::npos; });
        copy.own.clear();
    }

    // Every window saves what it has, merging what the others saved, until all is saved.
    void finish() {
        for (int round = 0; round < 8; ++round) {
            for (Copy& copy : copies_) {
                if (!copy.window) continue;
                platform::finish_background_work();
                copy.window->platform.clock.advance(700ms);
                platform::finish_background_work();
            }
        }
    }

    void check() {
        const std::string text = stored_text(database_);
        EXPECT_EQ(OtherProgram(database_).text("PRAGMA integrity_check"), "ok");
        for (std::size_t who = 0; who < copies_.size(); ++who) {
            SCOPED_TRACE("window " + std::to_string(who));
            Copy& copy = copies_[who];
            if (copy.window) {
                Workbench& bench = **copy.window;
                EXPECT_FALSE(bench.saving.blocked) << bench.saving.status;
                EXPECT_TRUE(bench.saving.dirty.empty()) << bench.saving.status;
                for (const auto& line : copy.window->platform.errors.lines) ADD_FAILURE() << line;
                EXPECT_EQ(copy.window->platform.prompter.count(), 0u);
            }
            for (const auto& token : copy.expected) EXPECT_NE(text.find(token), std::string::npos) << token;
        }
        const auto copies = stored_copies(database_);
        EXPECT_GE(told_kept_twice() + untold_, copies.size()) << "pages kept twice and never told";
        for (const auto& [id, title] : copies) {
            const std::size_t first = title.find(kCopySuffix);
            EXPECT_EQ(title.find(kCopySuffix, first + 1), std::string::npos) << title;
        }
    }

    Case case_;
    std::filesystem::path database_;
    std::mt19937 random_;
    std::vector<std::string> sections_;
    std::vector<std::string> shared_;
    std::vector<Copy> copies_;
    bool stopped_ = false;
    // Copies the stopped window may have written and never told.
    std::uint64_t untold_ = 0;
};

int runs() {
    const char* wanted = std::getenv("PIMO_SAVE_RACE_RUNS");
    const int runs = wanted ? std::atoi(wanted) : 1;
    return runs > 0 ? runs : 1;
}

TEST(SaveRace, EveryTokenAWindowKeptIsInTheFile) {
    const Case cases[] = {
        {"two windows", 2, 11, 160, false},
        {"two windows, one stops", 2, 23, 160, true},
        {"three windows", 3, 37, 200, false},
        {"three windows, one stops", 3, 41, 200, true},
        {"three windows, another plan", 3, 7956, 200, false},
        {"three windows, one stops, another plan", 3, 538533, 200, true},
    };
    for (int run = 0; run < runs(); ++run) {
        for (const Case& c : cases) {
            Case seeded = c;
            seeded.seed += static_cast<std::uint32_t>(run) * 7919u;
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seeded.seed));
            TempFolder folder;
            SaveRace(seeded, folder.path() / "pimo.db").run();
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace pimo::testing
