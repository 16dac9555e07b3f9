#include "app/platform/heap.h"

#include <cstdlib>  // names the C library, so __GLIBC__ is known below

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pimo::platform {

void keep_heap_for_reuse() {
#if defined(__GLIBC__)
    // Blocks from 1 MB on (a pasted megabyte, a picture, a page being drawn) are
    // still mapped on their own and returned whole when freed; up to 64 MB of
    // free heap top stays for the next edit or text element.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#endif
}

}  // namespace pimo::platform
