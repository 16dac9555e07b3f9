// Quitting and closing the window: save first, ask only when that leaves
// something unsaved; and the last save when the application ends.

#include <QPointer>

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

bool Workbench::all_saved() {
    const bool committed = flush_text();
    // The write runs even when flush_text reports failure, so an edit that cannot be committed
    // does not hold back other unsaved changes. The result is true only if both steps succeed and
    // nothing is left dirty.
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
    // Once a discard has been confirmed, allow_close lets later requests through without saving or
    // asking again.
    if (allow_close || all_saved()) return true;
    confirm_discard("Close Anyway", [](Workbench& workbench) {
        workbench.allow_close = true;
        // Set before the signal, so directly connected slots already find the window marked as
        // closed.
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
            // Answer 0 is the go-on button. Cancel is 1, and an empty optional also differs from
            // 0, so both keep the session open. The QPointer is null if the workbench was
            // destroyed before the answer came.
            if (!self || answer != 0u) return;
            Batch batch(*self);
            confirmed(*self);
        });
}

void Workbench::save_on_quit() {
    Batch batch(*this);
    saving.save_on_quit();
}

void Workbench::save_for_session_end() {
    Batch batch(*this);
    flush_text();
    // Nobody is asked here: a failed write is only reported.
    if (auto written = write_pending(true); !written) report("save at session end", written.error().to_string());
}

void Workbench::window_closed() { closed_ = true; }

}  // namespace pimo::workbench
