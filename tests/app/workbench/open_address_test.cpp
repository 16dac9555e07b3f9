// Opening web and mail addresses: only clean absolute http, https and mailto
// addresses reach the platform, and nothing else does.

#include <gtest/gtest.h>

#include "app/platform/open_address.h"
#include "tests/app/workbench/harness.h"

namespace pimo::testing {
namespace {

// Feeds raw address strings through the platform's address check and compares three results: the
// cleaned address or none, whether the open succeeded, and what the fake opener recorded. The
// first test walks a table in which nullopt marks a refused address, and accepted ones are
// expected trimmed, with a lower-case scheme. The second drives the same path through a workbench
// window, where a failing opener must be reported to the caller.
TEST(OpenAddress, OnlyCleanWebAndMailAddressesReachThePlatform) {
    struct Case {
        const char* address;
        std::optional<std::string> opened;
    };
    const Case cases[] = {
        {"https://example.com/notes?a=1#top", "https://example.com/notes?a=1#top"},
        {"http://example.com", "http://example.com"},
        {"  https://example.com/x\t", "https://example.com/x"},
        {"HTTPS://example.com/", "https://example.com/"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"mailto:a@example.com?subject=Hi&attach=/etc/passwd&cc=b@example.com",
         "mailto:a@example.com?subject=Hi&cc=b@example.com"},
        {"mailto:?to=a@example.com", std::nullopt},
        {"https://example.com/caf%C3%A9", "https://example.com/caf%C3%A9"},
        {"https://example.com/a b", std::nullopt},
        {"https://example.com/\x01", std::nullopt},
        {"https://exa%zzmple.com/", std::nullopt},
        {"https://", std::nullopt},
        {"http:///etc/passwd", std::nullopt},
        {"https://:80/", std::nullopt},
        {"mailto:", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"pimo://page/0123456789abcdef0123456789abcdef", std::nullopt},
        {"example.com", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        // A fresh opener for each case keeps the recorded list to that case's address alone.
        fakes::FakeUrlOpener opener;
        EXPECT_EQ(platform::openable_address(c.address), c.opened) << c.address;
        EXPECT_EQ(platform::open_address(opener, c.address), c.opened.has_value()) << c.address;
        // A refused address expects an empty list, so returning false after calling the opener
        // would still fail here.
        const std::vector<std::string> expected = c.opened ? std::vector<std::string>{*c.opened}
                                                           : std::vector<std::string>{};
        EXPECT_EQ(opener.opened, expected) << c.address;
    }
}

TEST(OpenAddress, TheWorkbenchOpensThroughItsSeamAndReportsAFailure) {
    TempFolder folder;
    Window window(folder.path() / "pimo.db");
    EXPECT_TRUE(window->open_address("https://example.com"));
    // The failing opener still records the address it was given, while ftp is refused before
    // reaching it. That is why three further calls' worth of checks end with two recorded
    // addresses, not three.
    window.platform.urls.succeed = false;
    EXPECT_FALSE(window->open_address("https://example.com/b"));
    EXPECT_FALSE(window->open_address("ftp://example.com"));
    EXPECT_EQ(window.platform.urls.opened, (std::vector<std::string>{"https://example.com", "https://example.com/b"}));
}

}  // namespace
}  // namespace pimo::testing
