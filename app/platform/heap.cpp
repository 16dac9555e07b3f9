#include "app/platform/heap.h"

#include <cstdlib>  // names the C library, so __GLIBC__ is known below

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pimo::platform {

void keep_heap_for_reuse() {
#if defined(__GLIBC__)
    // Blocks from 32 MB on (a large picture decoded) are still mapped on their
    // own and returned whole when freed; up to 64 MB of free heap top stays for
    // the next edit, text element or paint. 32 MB is the ceiling the library
    // itself would raise its threshold to. A fixed 1 MB mapped the buffers of
    // a page painted at a quarter of its size afresh on every paint, four
    // times as slow, and the window's longest frame while pictures decode
    // beside it grew from under 1 ms to 10-16 ms.
    mallopt(M_MMAP_THRESHOLD, 32 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

}  // namespace pimo::platform
