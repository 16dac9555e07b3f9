#pragma once
// How the process's heap hands memory back to the system.

namespace pimo::platform {

// Keeps blocks under 32 MB on the heap and a freed heap top in the process.
// An edit of a long note copies its text and marks (some 100-200 KB each) and
// frees them again, and the picture renderer fills each glyph outline of each
// text element through temporary buffers of a few hundred kilobytes. With the C
// library's default limits those blocks are mapped and unmapped, or the heap
// shrunk and regrown, every time, and the page faults cost more than the work
// (a fifth of drawing text, most of a keystroke in a long note). The defaults
// also move with whatever the process happened to free before, so speed would
// depend on history. Call once, before the first window or worker thread.
void keep_heap_for_reuse();

}  // namespace pimo::platform
