/*
 * Pins down how version strings and release feeds are read, which releases and addresses are
 * accepted, and how curl command lines and failure messages are built. The table tests push rows
 * of input and expected result through one function of the update code and name the failing row,
 * so a new case is a new row. Command lines are compared as values, not run, and the addresses
 * given to check are ones it has to turn away. The feed address test changes an environment
 * variable of the whole process, so it clears the variable before and after.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "app/update/feed.h"
#include "app/update/install.h"

using namespace pimo::update;

namespace {

// Has the shape of a hex SHA-256, 64 digits, which is what valid looks for. No archive is hashed
// in these tests, so the digits themselves don't matter.
const std::string kDigest(64, 'a');

}  // namespace

// Outer spaces and leading lower-case v's are dropped, and text from the first - or + is ignored,
// so "  v1.4.0-beta.2+7  " gives 1.4.0. "+1" and "-1" give nothing, because no number stands
// before the sign. A part has to fit an unsigned 64-bit integer: 18446744073709551615 is the
// largest that passes, and one more is refused rather than wrapped round to 0.
TEST(UpdateVersion, ParsesDottedNumbers) {
    struct Case {
        const char* text;
        std::optional<Version> want;
    } cases[] = {
        {"  v1.4.0-beta.2+7  ", Version{1, 4, 0}},
        {"vv2", Version{2}},
        {"1.3.8", Version{1, 3, 8}},
        {"1.3+build", Version{1, 3}},
        {"18446744073709551615", Version{18446744073709551615ull}},
        {"V1.4", std::nullopt},
        {"1..4", std::nullopt},
        {"1.", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"v", std::nullopt},
        {"1.a", std::nullopt},
        {"+1", std::nullopt},
        {"1. 2", std::nullopt},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
    };
    // The quotes in the failure text make the blank and empty inputs visible.
    for (const auto& c : cases) EXPECT_EQ(parse_version(c.text), c.want) << '"' << c.text << '"';
}

TEST(UpdateVersion, ComparesPaddedWithZeros) {
    struct Case {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"1.3.9", "1.3.8", true},   {"1.3.8", "1.3.8", false}, {"1.4", "1.3.10", true},
        {"1.3.8.0", "1.3.8", false}, {"1.3.8.1", "1.3.8", true}, {"1.3.8", "1.3.8.1", false},
        {"2", "junk", false},        {"junk", "1", false},       {"v1.4.0-rc1", "1.3.8", true},
        {"1.3", "1.3.0", false},     {"10", "9.99", true},
    };
    for (const auto& c : cases) EXPECT_EQ(newer(c.a, c.b), c.newer) << c.a << " over " << c.b;
}

TEST(UpdateFeed, KnowsLoopbackAddresses) {
    struct Case {
        const char* address;
        bool local;
    } cases[] = {
        {"http://127.0.0.1", true},          {"http://127.0.0.1:8080/feed.json", true},
        {"http://localhost/feed", true},      {"http://localhost:1", true},
        {"http://127.0.0.10", false},         {"http://localhost.example.com", false},
        {"HTTP://127.0.0.1", false},          {"http://LOCALHOST", false},
        {"https://127.0.0.1", false},         {"http://127.0.0.1@evil.example", false},
        {"", false},                         {"http://localhost:", true},
        {"http://localhost:80@evil.example/feed", false}, {"http://127.0.0.1:@evil.example", false},
        {"http://localhost:8080/a@b", true},  {"http://localhost:8x", false},
    };
    for (const auto& c : cases) EXPECT_EQ(local(c.address), c.local) << c.address;
}

// Object keys may come in any order and unknown ones are skipped, yet a repeated key spoils the
// feed even when it is unknown, like x. The array form goes by position: version, url, notes,
// sha256 and an optional signature. Null notes read the same as absent notes. The contents are not
// judged here: "s" passes as a digest, and refusing it is left to valid. The last row holds a byte
// that can't occur in UTF-8.
TEST(UpdateFeed, ReadsObjectAndArrayForms) {
    struct Case {
        std::string text;
        std::optional<Release> want;
    } cases[] = {
        {R"({"version":"1.4.0","url":"https://h/p.zip","notes":"https://h/n","sha256":")" + kDigest + R"("})",
         Release{"1.4.0", "https://h/p.zip", "https://h/n", kDigest, std::nullopt}},
        {R"( {"sha256":")" + kDigest + R"(","url":"u","version":"v","extra":[1,{"a":2}]} )",
         Release{"v", "u", std::nullopt, kDigest, std::nullopt}},
        {R"({"version":"1","url":"u","notes":null,"sha256":"s","signature":"c2ln"})",
         Release{"1", "u", std::nullopt, "s", "c2ln"}},
        {R"(["1.4","https://h/a.zip",null,"s"])", Release{"1.4", "https://h/a.zip", std::nullopt, "s", std::nullopt}},
        {R"(["1.4","u","n","s","sig"])", Release{"1.4", "u", "n", "s", "sig"}},
        // Unreadable: a missing or repeated key, a wrong type, trailing text, another shape.
        {R"({"version":"1","url":"u"})", std::nullopt},
        {R"({"version":"1","url":"u","sha256":"s","url":"u"})", std::nullopt},
        {R"({"version":"1","url":"u","sha256":"s","x":1,"x":2})", std::nullopt},
        {R"({"version":1,"url":"u","sha256":"s"})", std::nullopt},
        {R"({"version":"1","url":"u","sha256":"s","notes":3})", std::nullopt},
        {R"({"version":"1","url":"u","sha256":"s","signature":false})", std::nullopt},
        {R"({"version":"1","url":"u","sha256":"s"} x)", std::nullopt},
        {R"({"version":"1","url":"u","sha256":"s"}{})", std::nullopt},
        {R"(["1","u","n"])", std::nullopt},
        {R"(["1","u","n","s","sig","more"])", std::nullopt},
        {R"("1.4")", std::nullopt},
        {"", std::nullopt},
        {"{\"version\":\"\xff\",\"url\":\"u\",\"sha256\":\"s\"}", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(read_feed(c.text), c.want) << c.text;
}

// Digest digits may be of either case, but the https scheme has to be lower case. Plain http
// passes for a loopback address alone, the same exception that local describes.
TEST(UpdateFeed, AcceptsOnlyCompleteReleases) {
    const Release good{"1.4.0", "https://h/a.zip", std::nullopt, kDigest, std::nullopt};
    struct Case {
        const char* what;
        Release release;
        bool valid;
    } cases[] = {
        {"good", good, true},
        {"upper-case digest", {"1.4.0", "https://h/a.zip", {}, std::string(64, 'F'), {}}, true},
        {"63 digits", {"1.4.0", "https://h/a.zip", {}, std::string(63, 'a'), {}}, false},
        {"65 digits", {"1.4.0", "https://h/a.zip", {}, std::string(65, 'a'), {}}, false},
        {"not hex", {"1.4.0", "https://h/a.zip", {}, std::string(63, 'a') + "g", {}}, false},
        {"bad version", {"1.x", "https://h/a.zip", {}, kDigest, {}}, false},
        {"plain http", {"1.4.0", "http://h/a.zip", {}, kDigest, {}}, false},
        {"upper-case scheme", {"1.4.0", "HTTPS://h/a.zip", {}, kDigest, {}}, false},
        {"local http", {"1.4.0", "http://127.0.0.1:9/a.zip", {}, kDigest, {}}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(valid(c.release), c.valid) << c.what;
}

// The codes are curl's exit statuses. 22 is what --fail turns an HTTP error status into, and 63
// comes from exceeding --max-filesize; both options are on the command lines tested below. A code
// without its own message, or no code at all, gets the general one.
TEST(UpdateFeed, NamesCurlFailures) {
    struct Case {
        std::optional<int> code;
        const char* message;
    } cases[] = {
        {6, "Could not reach h.example. Check the connection and try again."},
        {7, "Could not reach h.example. Check the connection and try again."},
        {28, "Could not reach h.example. Check the connection and try again."},
        {35, "Could not reach h.example. Check the connection and try again."},
        {56, "Could not reach h.example. Check the connection and try again."},
        {22, "h.example has no update to offer right now."},
        {60, "h.example's certificate could not be checked"},
        {63, "The download is larger than a release can be"},
        {1, "Could not get the update from h.example"},
        {std::nullopt, "Could not get the update from h.example"},
    };
    // The -1 stands in for a missing code in the failure text and is not passed to curl_failure.
    for (const auto& c : cases) EXPECT_EQ(curl_failure(c.code, "h.example"), c.message) << c.code.value_or(-1);
}

// Commands are compared as ordered lists, so moving an argument fails the test even if curl would
// accept it. The order matters for -q, which curl honours only as the first argument; elsewhere a
// user's curlrc would be read.
TEST(UpdateFeed, BuildsCurlArgumentsInOrder) {
    const std::vector<std::string> common = {"-q", "--fail", "--silent", "--show-error", "--location", "--max-redirs",
                                             "5", "--connect-timeout", "30", "--speed-limit", "1", "--speed-time",
                                             "30", "--proto"};
    // Only the allowed protocols and the address vary. --proto-redir stays at =https, so even a
    // transfer that starts at loopback http can't be redirected to plain http.
    auto expected = [&](const char* proto, const char* address) {
        auto args = common;
        for (const char* a : {proto, "--proto-redir", "=https", "--user-agent", "Pimo/1.3.8", "--url", address})
            args.push_back(a);
        return Command{"/usr/bin/curl", args};
    };
    EXPECT_EQ(curl("https://h/latest.json"), expected("=https", "https://h/latest.json"));
    EXPECT_EQ(curl("http://localhost:8/f"), expected("=http,https", "http://localhost:8/f"));
    // A plain http address elsewhere still yields a command, but with =https, so curl itself would
    // refuse to fetch it.
    EXPECT_EQ(curl("http://example.com/f"), expected("=https", "http://example.com/f"));

    Command feed = expected("=https", "https://h/latest.json");
    // The feed gets a minute and 64 KiB.
    for (const char* a : {"--max-time", "60", "--max-filesize", "65536", "--header", "Cache-Control: no-cache"})
        feed.args.push_back(a);
    EXPECT_EQ(check_command("https://h/latest.json", Config{}), feed);

    Command archive = expected("=http,https", "http://127.0.0.1:9/Pimo.zip");
    // The archive gets fifteen minutes and 200 MiB (200 * 1024 * 1024 = 209715200).
    for (const char* a : {"--max-time", "900", "--max-filesize", "209715200", "--output", "/w/update.zip"})
        archive.args.push_back(a);
    // The digest is left empty because building the command needs just the release's address.
    const Release release{"1.4.0", "http://127.0.0.1:9/Pimo.zip", std::nullopt, "", std::nullopt};
    EXPECT_EQ(download_command(release, "/w/update.zip", Config{}), archive);
}

// A set variable is taken as it stands: spaces stay and an empty value does not bring back the
// default. A value that isn't UTF-8 is treated as if the variable were unset.
TEST(UpdateFeed, TakesTheFeedAddressFromTheEnvironment) {
    ::unsetenv("PIMO_UPDATE_FEED");
    EXPECT_EQ(feed(), "https://" + std::string(HOST) + "/pimo/latest.json");
    ::setenv("PIMO_UPDATE_FEED", " http://localhost/x ", 1);
    EXPECT_EQ(feed(), " http://localhost/x ");
    ::setenv("PIMO_UPDATE_FEED", "", 1);
    EXPECT_EQ(feed(), "");
    ::setenv("PIMO_UPDATE_FEED", "https://h/\xff", 1);
    EXPECT_EQ(feed(), default_feed());
    ::unsetenv("PIMO_UPDATE_FEED");
}

// The scheme check is case-sensitive, and h is not loopback, so its http address is refused as
// well. The message differs from those of curl_failure, so a curl run that started and failed
// would not satisfy this test.
TEST(UpdateFeed, RefusesAnAddressThatIsNotHttpsBeforeStartingCurl) {
    Config config;
    config.host = "h.example";
    for (const char* address : {"HTTPS://h/latest.json", "http://h/latest.json", "", "ftp://h/x", "file:///etc/passwd"}) {
        auto result = check(address, config);
        ASSERT_FALSE(result) << address;
        EXPECT_EQ(result.error().message, "The update address isn't https") << address;
    }
}

// A version bump has to be made here, in the user agent expected above and in the flow tests,
// which use 1.3.8 as a release that is not newer. The last line is needed because the page
// comparison would also hold with an empty host.
TEST(UpdateFeed, VersionAndAddressesComeFromTheBuild) {
    EXPECT_EQ(VERSION, "1.3.8");
    EXPECT_EQ(page(), "https://" + std::string(HOST) + "/pimo");
    EXPECT_FALSE(HOST.empty());
}
