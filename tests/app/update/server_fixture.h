#pragma once
// One loopback HTTPS server and one signing key for all the update tests that go
// over the network; each test serves its files from a folder of its own.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/update/config.h"
#include "app/update/feed.h"
#include "tests/app/update/support.h"

namespace pimo::update::testing {

struct Network {
    TempDir www;
    HttpsServer server{www.path()};
    Key key;
    Key other_key;

    static Network& get() {
        static Network network;
        return network;
    }
};

// A temporary install: Pimo/{bin/pimo, VERSION=1.3.8} beside a canary file and a
// cache folder, with a config that points the update code at it.
struct Install {
    TempDir dir;
    std::string bundle = dir / "Pimo";
    std::string cache = dir / "cache";
    std::string canary = dir / "canary";

    Install() {
        write_file(bundle + "/bin/pimo", "#!/bin/sh\nexit 0\n", 0755);
        write_file(bundle + "/VERSION", "1.3.8\n");
        write_file(canary, "keep me");
    }

    Config config() const {
        Config c;
        c.executable = bundle + "/bin/pimo";
        c.cache = cache;
        c.pid = ::getpid();
        c.public_keys = {Network::get().key.public_base64()};
        c.host = "updates.test";
        return c;
    }
    std::string work() const { return cache + "/Pimo/update"; }
};

// Serves the bundle zip under www/<name>/ and returns its signed release.
inline Release publish(const std::string& name, const std::vector<ZipEntry>& entries, const std::string& version) {
    auto& net = Network::get();
    const std::string zip = net.www / (name + "/Pimo.zip");
    write_file(zip, "");
    write_zip(zip, entries);
    const std::string digest = sha256_file_hex(zip);
    return Release{version, net.server.url("/" + name + "/Pimo.zip"), std::nullopt, digest,
                   net.key.sign_release(version, digest)};
}

class NetworkTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!Network::get().server.running()) GTEST_SKIP() << "python3 or openssl is missing: no HTTPS server";
        ::setenv("CURL_CA_BUNDLE", Network::get().server.certificate().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("CURL_CA_BUNDLE"); }
};

}  // namespace pimo::update::testing
