#pragma once
// Installing a release in place of the running copy, and starting the new copy once
// this process has ended.
//
// The installed bundle is the folder two levels above the executable (Pimo/bin/pimo)
// holding a VERSION file. An install checks, in this order, that the bundle can be
// replaced, then downloads into a private work folder, checks the digest and the
// signature before the archive is opened, unpacks it, checks the version inside, and
// only then swaps the new bundle in, rolling back when that fails. The work folder is
// removed at the end whatever happened.

#include <functional>
#include <optional>
#include <string>

#include "app/update/config.h"
#include "app/update/feed.h"
#include "app/update/process.h"
#include "core/error.h"

namespace pimo::update {

Result<void> install(const Release& release, const Config& config = Config::build(), const Stop* stop = nullptr);

// curl for the release archive: `curl` with a 900 s time-out, the archive's size
// limit, and the archive file as output.
Command download_command(const Release& release, const std::string& archive, const Config& config);

Result<std::string> installed_bundle(const Config& config = Config::build());

// $cache/Pimo/update; fails with "There is no Caches folder" without a cache folder.
Result<std::string> work_folder(const Config& config);

// The first folder directly inside `folder`, in byte order of names, that is a real
// folder (not a link) holding a regular VERSION file and a regular, executable bin/pimo.
Result<std::string> find_app(const std::string& folder);

// The bundle's VERSION file trimmed of white space; none when it is missing, not a
// regular file, empty or not UTF-8.
std::optional<std::string> bundle_version(const std::string& bundle);

// The rename of the swap, which tests replace to make a step fail: renameat2(2)
// with its flags (0 or RENAME_EXCHANGE); returns 0 or an errno value.
struct SwapSteps {
    std::function<int(const std::string& from, const std::string& to, unsigned flags)> rename;
};

// Puts the new bundle in the installed bundle's place. On one file system the two
// trade places in one step (a new bundle on another one is first copied beside the
// installed one), so that at no moment is there no installed copy. Where the file
// system cannot exchange, the old bundle is moved aside until the new one is there
// and put back when that fails; a failure to put it back is part of the message.
Result<void> swap(const std::string& new_bundle, const std::string& installed);
Result<void> swap(const std::string& new_bundle, const std::string& installed, const SwapSteps& steps);

// "permission denied" for EACCES and EPERM, else the system's error text.
std::string plain_io(int code);

// Starts a shell that waits for process `pid` to end and then runs the bundle's
// bin/pimo. The pid and the path reach the shell only as its positional arguments.
Result<void> relaunch_when_gone(const std::string& bundle, pid_t pid);

// The exact shell script of the relaunch.
extern const char* const kRelaunchScript;

}  // namespace pimo::update
