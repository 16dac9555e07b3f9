/*
 * Writes a line by its length, so embedded null bytes pass, then flushes.
 */
#include "store/report.h"

#include <cstdio>

namespace pimo::store {

void report_to_standard_error(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace pimo::store
