#include "app/platform/heap.h"

#include <cstdlib>  // names the C library, so __GLIBC__ is known below

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pimo::platform {

void keep_heap_for_editing() {
#if defined(__GLIBC__)
    // Blocks from 1 MB on (a pasted megabyte, a picture) are still mapped on
    // their own and returned whole when freed; up to 8 MB of free heap top
    // stays for the next edit.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
#endif
}

}  // namespace pimo::platform
