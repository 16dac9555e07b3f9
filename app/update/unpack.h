#pragma once
// Unpacking a release archive: a zip holding only plain files and folders, none of
// them outside the target folder, within size limits. Anything else refuses the
// whole archive.

#include <cstdint>
#include <string>

#include "app/update/process.h"
#include "core/error.h"

namespace pimo::update {

struct UnpackLimits {
    std::uint64_t bytes = UINT64_MAX;
    std::uint64_t entries = UINT64_MAX;
};

// Unpacks the zip read from `fd` (from its start) into the existing, empty folder
// `into`. Entries must be regular files or folders with relative names free of ".."
// parts; links, devices and pipes are refused. Files get mode 0755 when any execute
// bit was set and 0644 otherwise, folders 0755. Fails with "The download isn't a valid
// zip"; what was unpacked before the refusal stays for the caller to remove.
Result<void> unpack(int fd, const std::string& into, const UnpackLimits& limits, const Stop* stop = nullptr);

}  // namespace pimo::update
