#include "core/model.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text.h"

namespace pimo::model {

std::string new_id() {
    unsigned char bytes[16];
    std::size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // An id that is not random could collide with existing records: stop instead.
            std::fprintf(stderr, "could not retrieve random bytes for uuid: %s\n", std::strerror(errno));
            std::abort();
        }
        got += static_cast<std::size_t>(n);
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);
    std::string id(32, '0');
    for (int i = 0; i < 16; ++i) {
        id[2 * i] = text::kHexDigits[bytes[i] >> 4];
        id[2 * i + 1] = text::kHexDigits[bytes[i] & 15];
    }
    return id;
}

}  // namespace pimo::model
