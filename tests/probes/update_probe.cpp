// A stand-in for the installed program in the update's end-to-end test: built with
// the shipped configuration, it finds its bundle through /proc/self/exe, checks the
// feed, installs the release and arranges its own relaunch, exactly as the window
// does. Only the trusted key is handed in, since the test makes it.
//
//   update_probe FEED_ADDRESS PUBLIC_KEY_BASE64
//
// Prints "installed" or the message of the first failure.

#include <unistd.h>

#include <cstdio>

#include "app/update/feed.h"
#include "app/update/install.h"

int main(int argc, char** argv) {
    using namespace pimo::update;
    if (argc != 3) {
        std::fprintf(stderr, "usage: update_probe FEED_ADDRESS PUBLIC_KEY_BASE64\n");
        return 64;
    }
    Config config = Config::build();
    config.public_keys = {argv[2]};
    auto release = check(argv[1], config);
    if (!release) {
        std::printf("%s\n", release.error().message.c_str());
        return 1;
    }
    if (auto installed = install(*release, config); !installed) {
        std::printf("%s\n", installed.error().message.c_str());
        return 2;
    }
    auto bundle = installed_bundle(config);
    if (!bundle) {
        std::printf("%s\n", bundle.error().message.c_str());
        return 3;
    }
    if (auto started = relaunch_when_gone(*bundle, config.pid); !started) {
        std::fprintf(stderr, "pimo: could not relaunch: %s\n", started.error().message.c_str());
        return 4;
    }
    std::printf("installed\n");
    return 0;
}
