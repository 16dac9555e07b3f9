#pragma once
// The one error of a command whose operation has not landed yet (today only
// the replace dialog), so the gap shows in the window instead of a command
// doing nothing.

#include "core/error.h"

namespace pimo::workbench {

class Workbench;

namespace pending {

// The error of an operation that is not there yet.
Error not_available();

}  // namespace pending
}  // namespace pimo::workbench
