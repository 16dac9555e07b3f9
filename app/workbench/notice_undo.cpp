// The notice bar's "Undo": it undoes only while the document is still as the
// notice found it.

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

void Workbench::notice_undo() {
    Batch batch(*this);
    if (!overlays.notice) return;
    const std::int64_t revision = overlays.notice->revision;
    // Typing not yet committed is an edit newer than the notice: commit it first,
    // so the revision tells, instead of undoing past it.
    if (!flush_text()) {
        error(std::string_view("Resolve the current text edit before continuing."));
        return;
    }
    if (workspace().revision == revision && !session.undo_entries().empty()) {
        overlays.notice.reset();
        repaint(area::Notices);
        run(Cmd::Undo);
        return;
    }
    overlays.notice = Notice{"The document has changed. Use the regular Undo command to review newer edits first.", revision, false};
    repaint(area::Notices);
}

}  // namespace pimo::workbench
