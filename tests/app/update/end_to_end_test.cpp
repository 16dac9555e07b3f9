// The shipped update path in a child process: a temporary install whose bin/pimo is
// a real program built with the default configuration, a release made by the
// release script, served over loopback HTTPS, installed, and relaunched.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "tests/app/update/server_fixture.h"

#ifndef PIMO_UPDATE_PROBE
#error "PIMO_UPDATE_PROBE must name the probe program"
#endif

using namespace pimo::update;
using namespace pimo::update::testing;

namespace {

std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// A temporary install whose program is the probe.
struct ProbeInstall {
    TempDir dir;
    std::string bundle = dir / "Pimo";
    std::string marker = dir / "relaunched";
    ProbeInstall() {
        write_file(bundle + "/bin/pimo", read_file(PIMO_UPDATE_PROBE), 0755);
        write_file(bundle + "/VERSION", "1.3.8\n");
        write_file(dir / "canary", "keep me");
    }
    // Runs the probe (as `user` when given) and returns its exit status; its output goes to dir/out.
    int run(const std::string& feed, const std::string& as_user = "") const {
        std::string command = "cd / && env XDG_CACHE_HOME=" + quote(dir / "cache") +
                              " PIMO_TEST_MARKER=" + quote(marker) + " CURL_CA_BUNDLE=" +
                              quote(Network::get().server.certificate()) + " ";
        if (!as_user.empty()) command += "setpriv --reuid=" + as_user + " --regid=" + as_user + " --clear-groups -- ";
        command += quote(bundle + "/bin/pimo") + " " + quote(feed) + " " +
                   quote(Network::get().key.public_base64()) + " > " + quote(dir / "out") + " 2>&1";
        return shell(command);
    }
};

// Publishes a 1.4.0 bundle whose program writes the marker (whole, by a rename, so the
// test never reads it half-written), through the release script.
std::string release_with_script(const std::string& name) {
    auto& net = Network::get();
    TempDir stage;
    write_file(stage / "Pimo/bin/pimo", "#!/bin/sh\necho relaunched > \"$PIMO_TEST_MARKER.part\" && mv \"$PIMO_TEST_MARKER.part\" \"$PIMO_TEST_MARKER\"\n", 0755);
    write_file(stage / "Pimo/VERSION", "1.4.0\n");
    net.key.write_private_pem(stage / "key.pem");
    const std::string feed = net.www / (name + "/latest.json");
    std::filesystem::create_directories(net.www / name);
    const int status = shell(std::string(PIMO_SOURCE_DIR) + "/scripts/release.sh " + quote(stage / "key.pem") +
                             " --bundle " + quote(stage / "Pimo") + " --url " +
                             quote(net.server.url("/" + name + "/Pimo-1.4.0.zip")) + " --out " +
                             quote(net.www / name) + " > " + quote(feed) + " 2>/dev/null");
    EXPECT_EQ(status, 0);
    return net.server.url("/" + name + "/latest.json");
}

class UpdateEndToEnd : public NetworkTest {};

}  // namespace

TEST_F(UpdateEndToEnd, InstallsAndRelaunchesTheNewCopy) {
    ProbeInstall site;
    const std::string feed = release_with_script("e2e");
    ASSERT_EQ(site.run(feed), 0) << read_file(site.dir / "out");
    EXPECT_EQ(read_file(site.dir / "out"), "installed\n");
    EXPECT_EQ(read_file(site.bundle + "/VERSION"), "1.4.0\n");
    EXPECT_FALSE(exists(site.dir / ".Pimo.previous"));
    EXPECT_FALSE(exists(site.dir / "cache/Pimo/update"));
    EXPECT_EQ(read_file(site.dir / "canary"), "keep me");
    // The probe has ended (the shell reaped it), so the relaunch starts the new copy.
    ASSERT_TRUE(wait_for_file(site.marker, 30));
    EXPECT_EQ(read_file(site.marker), "relaunched\n");
}

TEST_F(UpdateEndToEnd, DownloadsNothingIntoAFolderItCannotWrite) {
    ProbeInstall site;
    const std::string feed = release_with_script("read-only");
    std::string user;
    if (::geteuid() == 0) {
        // Root writes everywhere: run the program as an unprivileged user instead.
        if (shell("command -v setpriv >/dev/null") != 0) GTEST_SKIP() << "running as root without setpriv";
        user = "65534";
    } else {
        ::chmod(site.dir.path().c_str(), 0555);
    }
    const auto before = snapshot(site.dir.path());
    EXPECT_EQ(site.run(feed, user), 2);
    ::chmod(site.dir.path().c_str(), 0755);
    EXPECT_EQ(read_file(site.dir / "out"), "Pimo can't replace itself in " + site.dir.path() +
                                               " without an administrator. Download the new version instead.\n");
    std::filesystem::remove(site.dir / "out");
    EXPECT_EQ(snapshot(site.dir.path()), before);
    const auto requests = Network::get().server.requests();
    EXPECT_TRUE(std::count(requests.begin(), requests.end(), "/read-only/latest.json"));
    EXPECT_FALSE(std::count(requests.begin(), requests.end(), "/read-only/Pimo-1.4.0.zip"));
    EXPECT_FALSE(wait_for_file(site.marker, 0.5));
}
