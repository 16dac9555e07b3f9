#include "app/workbench/save_cycle.h"

#include <QCoreApplication>
#include <QThreadPool>

namespace pimo::workbench {
namespace {

// The handle of the page with that id: sections first, then the recycle bin.
template <class Workspace>
auto find_page(Workspace& workspace, std::string_view id) -> decltype(&workspace.trash.front().page) {
    for (auto& notebook : workspace.notebooks)
        for (auto& section : notebook.sections)
            for (auto& page : section.pages)
                if (page->id == id) return &page;
    for (auto& entry : workspace.trash)
        if (entry.page->id == id) return &entry.page;
    return nullptr;
}

}  // namespace

bool SaveCycle::absorb(std::span<const Change> changes) {
    if (changes.empty()) return false;
    for (const auto& change : changes) {
        if (change.page) snapshot_due.insert(*change.page);
    }
    dirty.merge(store::dirty_from(changes));
    return true;
}

void SaveCycle::note_saved(const Dirty& taken, const Session& session) {
    const model::Workspace& workspace = session.workspace();
    if (taken.organisation || taken.full) {
        saved = workspace;
        return;
    }
    for (const auto& id : taken.pages) {
        auto* live = find_page(workspace, id);
        if (!live || !session.page(id)) continue;
        auto* base = find_page(saved, id);
        if (!base) {
            saved = workspace;
            return;
        }
        *base = *live;
    }
    saved.settings = workspace.settings;
}

void SaveRun::end(store::Result<Store::Copy> outcome) {
    {
        const std::lock_guard lock(mutex_);
        outcome_.emplace(std::move(outcome));
    }
    ended_.notify_all();
}

store::Result<Store::Copy> SaveRun::wait() {
    std::unique_lock lock(mutex_);
    ended_.wait(lock, [this] { return outcome_.has_value(); });
    return std::move(*outcome_);
}

std::shared_ptr<void> SaveCycle::count_task() {
    tasks_->fetch_add(1);
    return std::shared_ptr<void>(nullptr, [tasks = tasks_](void*) { tasks->fetch_sub(1); });
}

void SaveCycle::wait_for_tasks() {
    while (tasks_->load() > 0) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    }
}

}  // namespace pimo::workbench
