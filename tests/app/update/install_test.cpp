/*
 * Drives the update code end to end against a throwaway install and a loopback HTTPS server. A
 * test publishes a signed zip, lets check turn a served feed into a Release, and hands a Release
 * to install, which swaps the bundle. The server, its request log and the keys are shared by the
 * whole process, so published archives get folders of their own, while each Install starts fresh.
 * The certificate variable that curl reads is set by the fixture, and a test that clears it sets
 * it again after the call. The last two tests cover stopping a hung transfer and the threaded
 * backend, whose results are queued and run by hand.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <filesystem>
#include <functional>
#include <thread>

#include "app/update/backend.h"
#include "app/update/install.h"
#include "tests/app/update/server_fixture.h"

using namespace pimo::update;
using namespace pimo::update::testing;

namespace {

// Differs from the program Install writes, so reading bin/pimo back tells the new bundle from the
// old one.
const std::string kNewProgram = "#!/bin/sh\necho new\n";

// Searches the server's whole log, including requests made by earlier tests, so callers pass a
// path that holds a folder name of their own. The text may stand anywhere in a line, so a prefix
// such as /nolength in front of it does no harm.
bool requested(const std::string& path) {
    const auto lines = Network::get().server.requests();
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(path) != std::string::npos; });
}

class UpdateInstall : public NetworkTest {};

}  // namespace

TEST_F(UpdateInstall, ChecksThenInstallsASignedNewerRelease) {
    Install site;
    // The feed is built from this release, so its version, digest and signature agree with the
    // archive on disk.
    const Release offered = publish("good", bundle_entries("1.4.0", kNewProgram), "1.4.0");
    // The object form of the feed. It leaves out the optional third field, which publish also
    // leaves empty, so the parsed release can equal the published one as a whole.
    write_file(Network::get().www / "good/latest.json",
               "{\"version\":\"1.4.0\",\"url\":\"" + offered.url + "\",\"sha256\":\"" + offered.sha256 +
                   "\",\"signature\":\"" + *offered.signature + "\"}");

    auto release = check(Network::get().server.url("/good/latest.json"), site.config());
    ASSERT_TRUE(release) << release.error().message;
    EXPECT_EQ(*release, offered);
    // Installs what check parsed, not the original, so the feed's text is proven good enough to
    // pass the digest and signature checks.
    auto installed = install(*release, site.config());
    ASSERT_TRUE(installed) << installed.error().message;

    EXPECT_EQ(read_file(site.bundle + "/VERSION"), "1.4.0\n");
    EXPECT_EQ(read_file(site.bundle + "/bin/pimo"), kNewProgram);
    EXPECT_FALSE(exists(site.dir / ".Pimo.previous"));
    EXPECT_FALSE(exists(site.work()));
    EXPECT_EQ(read_file(site.canary), "keep me");
    // Only the bundle, its caches and the canary are in the install folder.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(site.dir.path()))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so the names are sorted before they are compared with
    // a fixed list.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"Pimo", "cache", "canary"}));
}

TEST_F(UpdateInstall, AcceptsAnUpperCaseDigestAndReplacesAStalePreviousBundle) {
    Install site;
    // A folder with something in it can't simply be renamed over, so install has to clear this one
    // before it can use the name.
    write_file(site.dir / ".Pimo.previous/junk", "left over");
    Release release = publish("upper", bundle_entries("1.4.0", kNewProgram), "1.4.0");
    std::transform(release.sha256.begin(), release.sha256.end(), release.sha256.begin(), ::toupper);
    // The signature was made from the digest as publish wrote it. With upper case and white space
    // added here, install passes only if it still arrives at the same signed text.
    release.sha256 = " " + release.sha256 + "\n";
    auto installed = install(release, site.config());
    ASSERT_TRUE(installed) << installed.error().message;
    EXPECT_EQ(read_file(site.bundle + "/VERSION"), "1.4.0\n");
    EXPECT_FALSE(exists(site.dir / ".Pimo.previous"));
}

// Every refusal leaves the install as it was, touches nothing outside the work
// folder, and removes the work folder.
TEST_F(UpdateInstall, RefusesEveryAttackAndLeavesTheInstallAlone) {
    auto& net = Network::get();
    using K = ZipEntry::Kind;
    // One row of the table: make publishes an archive and returns the release to offer, and
    // message is the exact refusal expected.
    struct Attack {
        const char* name;
        std::function<Release(const std::string& name)> make;
        std::string message;
        // Whether the log must show a request for the row's folder. False stands for refusals that
        // come before the archive is asked for: a version that isn't newer, or a TLS handshake
        // that fails.
        bool archive_fetched = true;
        // Runs on the row's own copy of the config just before install. The default changes
        // nothing, so only rows that need a smaller limit give one.
        std::function<void(Config&)> tweak = [](Config&) {};
    };
    // A release that would install when its version is above 1.3.8. Most rows start from it and
    // break one thing, so the message can be tied to that one change.
    auto good = [](const std::string& name, const std::string& version = "1.4.0") {
        return publish(name, bundle_entries(version, kNewProgram), version);
    };
    const std::vector<Attack> attacks = {
        {"tampered archive",
         [&](const std::string& name) {
             Release r = good(name);
             // The release keeps the digest of the untouched archive. One extra byte at the end is
             // enough to change the hash.
             write_file(net.www / (name + "/Pimo.zip"), read_file(net.www / (name + "/Pimo.zip")) + "x");
             return r;
         },
         "The download doesn't match what updates.test said it would be"},
        {"empty answer",
         [&](const std::string& name) {
             Release r = good(name);
             write_file(net.www / (name + "/Pimo.zip"), "");
             return r;
         },
         "The download doesn't match what updates.test said it would be"},
        {"another key",
         [&](const std::string& name) {
             Release r = good(name);
             // The digest is right and the signature is sound, but sign_release puts the id of the
             // signing key in front, and that id isn't the trusted key's. This is why the message
             // differs from the one for a corrupted signature.
             r.signature = net.other_key.sign_release(r.version, r.sha256);
             return r;
         },
         "The download is signed, but not by Pimo's developer"},
        {"corrupted signature",
         [&](const std::string& name) {
             Release r = good(name);
             // The trusted key signs 1.4.1 while the release says 1.4.0, so the key id matches and
             // only the verification fails.
             r.signature = net.key.sign_release("1.4.1", r.sha256);
             return r;
         },
         "The download's signature doesn't check out"},
        {"truncated signature",
         [&](const std::string& name) {
             Release r = good(name);
             // Twenty Base64 characters decode to 15 bytes, too few for the 64-byte signature that
             // follows the key id.
             r.signature = r.signature->substr(0, 20);
             return r;
         },
         "The download's signature doesn't check out"},
        {"signature not Base64",
         [&](const std::string& name) {
             // An asterisk is outside the Base64 alphabet, so the text can't be decoded at all.
             Release r = good(name);
             (*r.signature)[0] = '*';
             return r;
         },
         "The download's signature doesn't check out"},
        {"missing signature",
         [&](const std::string& name) {
             Release r = good(name);
             r.signature.reset();
             return r;
         },
         "The download isn't signed"},
        {"empty signature",
         [&](const std::string& name) {
             Release r = good(name);
             // Empty text has to count as no signature, like the reset optional in the row before,
             // and not as a corrupt one.
             r.signature = "";
             return r;
         },
         "The download isn't signed"},
        {"unsigned and not a zip",
         [&](const std::string& name) {
             write_file(net.www / (name + "/Pimo.zip"), "not a zip at all");
             // The digest is correct, so the missing signature and the contents are what is left
             // to refuse. The expected message shows that the signature is looked at before the
             // zip is opened.
             return Release{"1.4.0", net.server.url("/" + name + "/Pimo.zip"), std::nullopt,
                            sha256_file_hex(net.www / (name + "/Pimo.zip")), std::nullopt};
         },
         "The download isn't signed"},
        {"signed but not a zip",
         [&](const std::string& name) {
             write_file(net.www / (name + "/Pimo.zip"), "not a zip at all");
             // Digest and signature both fit these bytes, so the refusal can only come from
             // unpacking.
             const std::string digest = sha256_file_hex(net.www / (name + "/Pimo.zip"));
             return Release{"1.4.0", net.server.url("/" + name + "/Pimo.zip"), std::nullopt, digest,
                            net.key.sign_release("1.4.0", digest)};
         },
         "The download isn't a valid zip"},
        {"VERSION differs from the feed",
         [&](const std::string& name) { return publish(name, bundle_entries("1.4.0", kNewProgram), "1.4"); },
         "updates.test said 1.4 but the download is 1.4.0"},
        {"no VERSION text",
         [&](const std::string& name) { return publish(name, bundle_entries(" \n", kNewProgram), "1.4.0"); },
         "The download doesn't say which version it is"},
        {"downgrade", [&](const std::string& name) { return good(name, "1.3.7"); },
         "Pimo 1.3.7 isn't newer than this one (1.3.8)", false},
        {"equal version", [&](const std::string& name) { return good(name, "1.3.8"); },
         "Pimo 1.3.8 isn't newer than this one (1.3.8)", false},
        {"bundle in a subfolder",
         [&](const std::string& name) {
             auto entries = bundle_entries("1.4.0", kNewProgram, "outer/Pimo/");
             // The folder goes in front so that it precedes its children. The app then sits at
             // outer/Pimo, not at the top level.
             entries.insert(entries.begin(), {"outer/", K::Folder, "", 0755});
             return publish(name, entries, "1.4.0");
         },
         "There is no app in the download"},
        {"program not executable",
         [&](const std::string& name) {
             auto entries = bundle_entries("1.4.0", kNewProgram);
             // bundle_entries puts bin/pimo last, so back() is the program. Mode 0644 takes away
             // its execute bits.
             entries.back().mode = 0644;
             return publish(name, entries, "1.4.0");
         },
         "There is no app in the download"},
        {"parent folder entry",
         [&](const std::string& name) {
             auto entries = bundle_entries("1.4.0", kNewProgram);
             // Pimo/.. is the unpack folder and the second step leads above it, so the entry would
             // land outside if it were followed.
             entries.push_back({"Pimo/../../canary", K::File, "owned", 0644});
             return publish(name, entries, "1.4.0");
         },
         "The download isn't a valid zip"},
        {"absolute entry",
         [&](const std::string& name) {
             auto entries = bundle_entries("1.4.0", kNewProgram);
             // Lies outside the install folder, where the snapshots can't see it. The check after
             // the loop looks for it.
             entries.push_back({"/tmp/pimo-update-absolute-entry", K::File, "owned", 0644});
             return publish(name, entries, "1.4.0");
         },
         "The download isn't a valid zip"},
        {"symbolic link entry",
         [&](const std::string& name) {
             auto entries = bundle_entries("1.4.0", kNewProgram);
             entries.push_back({"Pimo/lib", K::Symlink, "/etc", 0777});
             return publish(name, entries, "1.4.0");
         },
         "The download isn't a valid zip"},
        {"unpacks too large",
         [&](const std::string& name) {
             auto entries = bundle_entries("1.4.0", kNewProgram);
             // 1048576 bytes against a limit of 524288. A run of one letter compresses to very
             // little, so the limit has to count unpacked bytes.
             entries.push_back({"Pimo/big", K::File, std::string(1 << 20, 'z'), 0644});
             return publish(name, entries, "1.4.0");
         },
         "The download isn't a valid zip", true, [](Config& c) { c.unpacked_limit = 1 << 19; }},
        {"not found",
         [&](const std::string& name) {
             Release r = good(name);
             // The missing file keeps the row's folder in its address, so the request still shows
             // up in the log check.
             r.url = net.server.url("/" + name + "/missing.zip");
             return r;
         },
         "updates.test has no update to offer right now."},
        {"oversized archive without a length",
         [&](const std::string& name) {
             Release r = good(name);
             // Four zip entries need more than 300 bytes of headers alone, so a limit of 100 is
             // passed by any bundle.
             r.url = net.server.url("/nolength/" + name + "/Pimo.zip");
             return r;
         },
         "The download is larger than a release can be", true, [](Config& c) { c.archive_limit = 100; }},
        {"redirect to http",
         [&](const std::string& name) {
             Release r = good(name);
             r.url = net.server.url("/to-http/" + name + "/Pimo.zip");
             return r;
         },
         "Could not get the update from updates.test"},
        {"untrusted certificate",
         [&](const std::string& name) {
             ::unsetenv("CURL_CA_BUNDLE");
             // Publishing only writes local files and needs no TLS, so the variable can already be
             // gone here. Without it curl has no reason to accept the self-signed certificate.
             return good(name);
         },
         "updates.test's certificate could not be checked", false},
    };
    for (const auto& attack : attacks) {
        SCOPED_TRACE(attack.name);
        Install site;
        std::string name = attack.name;
        // The name becomes a folder and part of an address: "tampered archive" is served from
        // tampered-archive.
        std::replace(name.begin(), name.end(), ' ', '-');
        const Release release = attack.make(name);
        const auto before = snapshot(site.dir.path());
        Config config = site.config();
        attack.tweak(config);

        // The variable is set again right after this call, whatever the row did, so that a cleared
        // one can't spoil the rows that follow.
        auto result = install(release, config);
        ::setenv("CURL_CA_BUNDLE", net.server.certificate().c_str(), 1);

        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().message, attack.message);
        EXPECT_FALSE(exists(site.work()));
        // The cache folder isn't there when the first snapshot is taken, so an emptied one has to
        // go before the second. remove takes only empty folders; if install left anything inside,
        // the folder stays and the comparison fails. The error code covers rows where it was never
        // made.
        std::error_code ignored;
        std::filesystem::remove(site.cache + "/Pimo", ignored);
        std::filesystem::remove(site.cache, ignored);
        EXPECT_EQ(snapshot(site.dir.path()), before);
        // Checks both directions: late refusals did fetch the archive, and early ones never asked
        // for it.
        EXPECT_EQ(requested("/" + name + "/"), attack.archive_fetched);
    }
    EXPECT_FALSE(exists("/tmp/pimo-update-absolute-entry"));
}

TEST_F(UpdateInstall, ChecksTheFeedAndNamesItsFailures) {
    auto& net = Network::get();
    // As long as a real digest, but no archive belongs to it. check has to accept a feed without
    // fetching what it points at.
    const std::string digest(64, 'e');
    // The array form, with no signature at the end. check still accepts it; refusing unsigned
    // releases is left to install.
    write_file(net.www / "feeds/good.json",
               "[\"1.4.0\",\"https://h/a.zip\",\"https://h/notes\",\"" + digest + "\"]");
    // The padding brings the feed above 4000 bytes: below the default limit of 65536, but over the
    // 1000 that two cases set. The unknown field must not get it refused.
    write_file(net.www / "feeds/big.json", "{\"version\":\"1.4.0\",\"url\":\"https://h/a.zip\",\"sha256\":\"" + digest +
                                               "\",\"padding\":\"" + std::string(4000, ' ') + "\"}");
    write_file(net.www / "feeds/junk.json", "<html>hello</html>");
    write_file(net.www / "feeds/http-url.json",
               "{\"version\":\"1.4.0\",\"url\":\"http://h/a.zip\",\"sha256\":\"" + digest + "\"}");
    struct Case {
        std::string address;
        std::string message;  // empty: accepted
        std::uint64_t feed_limit = 65536;
        bool trusted = true;
    } cases[] = {
        {net.server.url("/feeds/good.json"), ""},
        {net.server.url("/feeds/big.json"), ""},
        {net.server.url("/nolength/feeds/big.json"), "The download is larger than a release can be", 1000},
        {net.server.url("/feeds/big.json"), "The download is larger than a release can be", 1000},
        {net.server.url("/feeds/junk.json"), "updates.test answered, but not with a release"},
        {net.server.url("/feeds/http-url.json"), "updates.test answered, but not with a release"},
        {net.server.url("/feeds/missing.json"), "updates.test has no update to offer right now."},
        {net.server.url("/to-http/feeds/good.json"), "Could not get the update from updates.test"},
        {net.server.url("/feeds/good.json"), "updates.test's certificate could not be checked", 65536, false},
        {"http://updates.test/feeds/good.json", "The update address isn't https"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        Install site;
        Config config = site.config();
        config.feed_limit = c.feed_limit;
        // Cleared only for the length of one check; the line after the call sets it again.
        if (!c.trusted) ::unsetenv("CURL_CA_BUNDLE");
        auto result = check(c.address, config);
        ::setenv("CURL_CA_BUNDLE", net.server.certificate().c_str(), 1);
        if (c.message.empty()) {
            ASSERT_TRUE(result) << result.error().message;
            EXPECT_EQ(result->version, "1.4.0");
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error().message, c.message);
        }
    }
}

namespace {

// A local address that accepts connections and never answers: curl would wait for
// its full time-out there.
struct SilentServer {
    // Opened by the initializer, so the socket exists before the constructor body binds it.
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    std::string url;
    SilentServer() {
        // Zeroing leaves the port at 0, which makes the kernel pick a free one. getsockname then
        // reads the choice back into the same struct, and the address is built from that.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener, 4);
        socklen_t length = sizeof address;
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
        url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/feed.json";
    }
    ~SilentServer() { ::close(listener); }
};

}  // namespace

TEST_F(UpdateInstall, StopKillsARunningDownload) {
    Install site;
    SilentServer silent;
    Stop stop;
    std::thread stopper([&] {
        // Gives check time to be waiting on the silent server, so the stop hits a running transfer
        // and not one that hasn't begun.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        stop.request();
    });
    auto result = check(silent.url, site.config(), &stop);
    // Joined before the assertions, because a failed ASSERT returns at once and destroying a
    // joinable thread ends the process.
    stopper.join();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "Could not get the update from updates.test");
}

namespace {

// Stands in for the main thread's queue of posted calls.
struct Posted {
    // Guards calls, which the backend's thread fills and the test's thread empties.
    std::mutex mutex;
    std::condition_variable ready;
    std::vector<std::function<void()>> calls;

    // The returned function keeps a pointer to this object, so Posted has to outlive the backend
    // that holds it.
    ThreadBackend::Post post() {
        return [this](std::function<void()> call) {
            std::lock_guard lock(mutex);
            calls.push_back(std::move(call));
            ready.notify_all();
        };
    }
    // Blocks until a call has been posted and runs just that one, on the caller's thread. There is
    // no time-out: a result that is never posted hangs the test.
    void run_one() {
        std::unique_lock lock(mutex);
        // The condition also covers a call posted before the wait began, whose notification nobody
        // heard.
        ready.wait(lock, [&] { return !calls.empty(); });
        auto call = std::move(calls.front());
        calls.erase(calls.begin());
        // Unlocked before the call runs, so the call may post another one without deadlocking.
        lock.unlock();
        call();
    }
};

}  // namespace

TEST_F(UpdateInstall, BackendHandsResultsToTheMainThreadUnlessDropped) {
    Install site;
    const Release offered = publish("backend", bundle_entries("1.4.0", kNewProgram), "1.4.0");
    write_file(Network::get().www / "backend/latest.json",
               "[\"1.4.0\",\"" + offered.url + "\",null,\"" + offered.sha256 + "\",\"" + *offered.signature + "\"]");
    // Declared before the backend, so it is destroyed after it.
    Posted posted;
    ThreadBackend backend(site.config(), posted.post());
    std::optional<pimo::Result<Release>> checked;
    // The task has to be kept: dropping it throws the result away, as the later steps show. The
    // callback runs inside run_one on this thread, so checked needs no lock.
    auto task = backend.check(Network::get().server.url("/backend/latest.json"),
                              [&](pimo::Result<Release> r) { checked = std::move(r); });
    posted.run_one();
    // Two levels: the callback has run, and the result it brought is a success.
    ASSERT_TRUE(checked && *checked);
    EXPECT_EQ(**checked, offered);
    task.reset();

    std::optional<pimo::Result<void>> installed;
    task = backend.install(offered, [&](pimo::Result<void> r) { installed = std::move(r); });
    posted.run_one();
    ASSERT_TRUE(installed && *installed) << installed->error().message;
    EXPECT_EQ(read_file(site.bundle + "/VERSION"), "1.4.0\n");

    // A result that arrives after its task was dropped is thrown away.
    bool called = false;
    task = backend.check(Network::get().server.url("/backend/latest.json"), [&](pimo::Result<Release>) { called = true; });
    // Dropped at once, so the result may be queued already or still on its way. Calls that are
    // queued are run, and must not reach the callback.
    task.reset();
    while (!posted.calls.empty()) posted.run_one();
    EXPECT_FALSE(called);

    // Dropping a check that hangs kills curl; the drop returns without waiting for a time-out.
    SilentServer silent;
    task = backend.check(silent.url, [&](pimo::Result<Release>) { called = true; });
    // Lets the worker get as far as the transfer before the task is dropped.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    task.reset();
    while (!posted.calls.empty()) posted.run_one();
    EXPECT_FALSE(called);
}
