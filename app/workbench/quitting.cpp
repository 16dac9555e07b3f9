// Quitting and closing the window: save first, ask only when that leaves
// something unsaved; and the last save when the application ends.

#include <QPointer>

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

bool Workbench::all_saved() {
    const bool committed = flush_text();
    const auto written = write_pending(true);
    return committed && written && saving.dirty.empty();
}

void Workbench::quit() {
    Batch batch(*this);
    if (allow_close || all_saved()) {
        emit quit_requested();
        return;
    }
    confirm_discard("Quit Anyway", [](Workbench& workbench) {
        workbench.allow_close = true;
        emit workbench.quit_requested();
    });
}

bool Workbench::should_close() {
    Batch batch(*this);
    if (allow_close || all_saved()) return true;
    confirm_discard("Close Anyway", [](Workbench& workbench) {
        workbench.allow_close = true;
        workbench.closed_ = true;
        emit workbench.close_requested();
    });
    return false;
}

void Workbench::confirm_discard(std::string go_on, std::function<void(Workbench&)> confirmed) {
    services_.prompter.show(
        {platform::PromptLevel::Warning, "Some changes have not been saved",
         saving.status + "\n\nCancel, then use File → Export notebook to preserve this session.",
         {std::move(go_on), "Cancel"}},
        [self = QPointer<Workbench>(this), confirmed = std::move(confirmed)](std::optional<std::size_t> answer) {
            if (!self || answer != 0u) return;
            Batch batch(*self);
            confirmed(*self);
        });
}

void Workbench::save_on_quit() {
    Batch batch(*this);
    // What the save cycle's own work read or wrote is taken up first.
    saving.wait_for_tasks();
    flush_text();
    if (auto written = write_pending(true); !written)
        report("save on quit", written.error().to_string());
    else if (saving.merge_failure && store && !saving.dirty.empty())
        // Saving stopped at a failed merge: what is still unsaved is lost now, so say why.
        report("save on quit", *saving.merge_failure);
    const std::vector<std::string> due(saving.snapshot_due.begin(), saving.snapshot_due.end());
    for (const auto& id : due) take_snapshot(id, true);
}

void Workbench::save_for_session_end() {
    Batch batch(*this);
    flush_text();
    if (auto written = write_pending(true); !written) report("save at session end", written.error().to_string());
}

void Workbench::window_closed() { closed_ = true; }

}  // namespace pimo::workbench
