#pragma once
// How the process's heap hands memory back to the system.

namespace pimo::platform {

// Keeps blocks of a few hundred kilobytes on the heap and its freed top in the
// process. An edit of a long note copies its text and marks (some 100-200 KB
// each) and frees them again; with the C library's default limits those copies
// are mapped and unmapped, or the heap shrunk and regrown, on every keystroke,
// and the page faults cost more than the edit. The defaults also move with
// whatever the process happened to free before, so typing speed would depend
// on history. Call once, before the first window.
void keep_heap_for_editing();

}  // namespace pimo::platform
