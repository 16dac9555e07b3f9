// The update feed reader: a document that reads gives a release that, written back
// as a feed, reads as the same release; a release the check accepts has a version
// that reads and is not newer than itself; version texts either read as a non-empty
// list or not at all.

#include <string>

#include "app/update/feed.h"
#include "core/json.h"
#include "fuzz/harness.h"

using namespace pimo;

namespace {

std::string write_feed(const update::Release& release) {
    json::Writer writer;
    writer.begin_object();
    writer.key("version");
    writer.string(release.version);
    writer.key("url");
    writer.string(release.url);
    writer.key("notes");
    if (release.notes)
        writer.string(*release.notes);
    else
        writer.null();
    writer.key("sha256");
    writer.string(release.sha256);
    if (release.signature) {
        writer.key("signature");
        writer.string(*release.signature);
    }
    writer.end_object();
    return writer.take();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    if (auto release = update::read_feed(text)) {
        auto again = update::read_feed(write_feed(*release));
        PIMO_REQUIRE(again.has_value());
        PIMO_REQUIRE(*again == *release);
        if (update::valid(*release)) {
            PIMO_REQUIRE(update::parse_version(release->version).has_value());
            PIMO_REQUIRE(!update::newer(release->version, release->version));
            PIMO_REQUIRE(release->sha256.size() == 64);
        }
    }
    if (auto version = update::parse_version(text)) {
        PIMO_REQUIRE(!version->empty());
        PIMO_REQUIRE(!update::newer(text, text));
    }
    return 0;
}
