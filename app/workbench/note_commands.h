#pragma once
// The commands that act on notes and their text: the note clipboard, text
// formatting, tags and to-dos, inserting text, links, dates and dividers, and a
// new page whose title is edited at once.

#include <optional>
#include <string>

#include "app/workbench/records.h"
#include "core/error.h"
#include "core/model.h"
#include "core/timestamp.h"

namespace pimo::workbench {

class Workbench;

// Runs the command when it is one of these; none for every other command.
std::optional<Result<void>> note_command(Workbench& workbench, Cmd command, const model::OptText& acting_page,
                                         const model::OptText& target);

// The local time formatted with English day and month names, whatever the
// locale: "%A, %B %-d, %Y", "%H:%M" or both, as `InsertDate`, `InsertTime` and
// `InsertDateTime` insert them.
std::string date_text(const model::Timestamp& at, bool date, bool time);

}  // namespace pimo::workbench
