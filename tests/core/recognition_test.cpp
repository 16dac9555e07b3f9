/*
 * Checks the digests that stand for picture bytes and for handwriting, and the list of a
 * workspace's pictures and inked pages that carries them. Only free strokes count as handwriting:
 * one tied to a block at either end is left out. Digests remembers a result for a live buffer and
 * not for its content, so the tests change bytes in place, reuse an address or count entries to
 * tell a remembered result from a fresh one. Published FNV-1a results serve as fixed expected
 * values.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <new>
#include <string_view>

#include "core/recognition.h"

using namespace pimo;
using model::Data;
using model::InkStroke;
using model::NotePage;
using Buffer = model::Data::Buffer;

namespace {

// The span borrows the characters and copies nothing, so the text must outlive it.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// FNV-1a written out from its definition, for comparing the text form.
std::uint64_t fnv1a(std::span<const std::uint8_t> bytes) {
    // Starts from the 64-bit FNV offset basis. The xor comes before the multiplication, which sets
    // FNV-1a apart from FNV-1, and the product wraps at 64 bits by the rules of unsigned
    // arithmetic.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const std::uint8_t b : bytes) h = (h ^ b) * 0x100000001b3ULL;
    return h;
}

// Leaves both block ids unset, which is what makes the stroke free.
InkStroke free_stroke(const char* id, std::vector<model::InkPoint> points, model::DrawingTool tool = model::DrawingTool::Pen) {
    InkStroke s;
    s.id = id;
    s.tool = tool;
    s.points = std::move(points);
    return s;
}

InkStroke connector(const char* id) {
    InkStroke s = free_stroke(id, {{1, 1}, {2, 2}}, model::DrawingTool::Line);
    s.from_block_id = "a";
    s.to_block_id = "b";
    return s;
}

}  // namespace

TEST(Digest, IsSixtyFourBitFnv1aInLowercaseHex) {
    // Empty input gives back the hash's start value. The zero byte needs an explicit length, as a
    // view made from the literal alone would stop at it and be empty.
    struct Case {
        std::string_view bytes;
        const char* digest;
    } cases[] = {
        {"", "cbf29ce484222325"},
        {"a", "af63dc4c8601ec8c"},
        {"foobar", "85944171f73967e8"},
        {std::string_view("\0", 1), "af63bd4c8601b7df"},
    };
    for (const Case& c : cases) EXPECT_EQ(recognition::digest(bytes_of(c.bytes)), c.digest) << c.bytes;
}

TEST(Digest, KeepsLeadingZeros) {
    // Find inputs whose digest starts with zero digits and compare with printf.
    int found = 0;
    for (int i = 0; found < 3 && i < 100000; ++i) {
        const std::string text = std::to_string(i);
        const std::uint64_t h = fnv1a(bytes_of(text));
        // Keeps only hashes whose top hex digit is zero, about one in sixteen, so three turn up
        // long before the loop's bound.
        if (h >> 60 != 0) continue;
        ++found;
        // Sixteen digits and the terminating zero.
        char expected[17];
        std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(h));
        EXPECT_EQ(recognition::digest(bytes_of(text)), expected) << text;
    }
    // Without this the test would pass even if the loop had compared nothing.
    EXPECT_EQ(found, 3);
}

TEST(InkDigest, CoversIdsToolsAndPositionsOfFreeStrokesOnly) {
    NotePage page;
    // With no free stroke there is no digest at all, which is different from the digest of empty
    // input.
    EXPECT_FALSE(recognition::ink_digest(page));
    page.ink = {connector("k")};
    EXPECT_FALSE(recognition::ink_digest(page));

    // Neither the pressure 0.3 nor the two connectors may leave a trace in the bytes. 1.0f is
    // 0x3f800000, written low byte first as 00 00 80 3f, and 2.0f is 0x40000000.
    page.ink = {connector("k"), free_stroke("s", {{1.0f, 2.0f, 0.3f}}), connector("m")};
    // "s", the pen's number 2, then x and y as little-endian single floats.
    const std::vector<std::uint8_t> bytes = {'s', 2, 0x00, 0x00, 0x80, 0x3f, 0x00, 0x00, 0x00, 0x40};
    EXPECT_EQ(recognition::ink_digest(page), recognition::digest(bytes));
}

TEST(InkDigest, ChangesWithWhatTheHandwritingLooksLike) {
    NotePage page;
    // The cases below rely on these places: 0 and 2 are free strokes, 1 is the connector.
    page.ink = {free_stroke("s1", {{1, 2}, {3, 4}}), connector("k"), free_stroke("s2", {{5, 6}})};
    const auto base = recognition::ink_digest(page);
    ASSERT_TRUE(base);
    EXPECT_EQ(base->size(), 16u);

    struct Case {
        const char* name;
        std::function<void(NotePage&)> change;
        bool changes_digest;
    } cases[] = {
        {"colour", [](NotePage& p) { p.ink[0].color = 0xFF000000; }, false},
        {"width", [](NotePage& p) { p.ink[0].width = 9; }, false},
        {"pressure", [](NotePage& p) { p.ink[0].points[1].pressure = 0.9f; }, false},
        {"arrow", [](NotePage& p) { p.ink[0].arrow_end = true; }, false},
        {"a connector's points", [](NotePage& p) { p.ink[1].points[0].x = 40; }, false},
        {"another connector", [](NotePage& p) { p.ink.push_back(connector("k2")); }, false},
        {"a point moved", [](NotePage& p) { p.ink[0].points[1].x = 3.5f; }, true},
        {"a point added", [](NotePage& p) { p.ink[2].points.push_back({7, 8}); }, true},
        {"the tool", [](NotePage& p) { p.ink[0].tool = model::DrawingTool::Highlighter; }, true},
        {"an id", [](NotePage& p) { p.ink[2].id = "s3"; }, true},
        {"the order of strokes", [](NotePage& p) { std::swap(p.ink[0], p.ink[2]); }, true},
        {"a stroke removed", [](NotePage& p) { p.ink.erase(p.ink.begin()); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a fresh copy keeps one case's change out of the next.
        NotePage changed = page;
        c.change(changed);
        EXPECT_EQ(recognition::ink_digest(changed) != base, c.changes_digest);
    }
}

TEST(Handwriting, CopiesTheFreeStrokesInPageOrder) {
    NotePage page;
    // One block id is enough to take a stroke out of the handwriting.
    InkStroke one_ended = free_stroke("half", {{0, 0}});
    one_ended.to_block_id = "b";
    page.ink = {free_stroke("s1", {{1, 2}}), connector("k"), one_ended,
                free_stroke("s2", {{3, 4}, {5, 6}}, model::DrawingTool::Rectangle)};
    EXPECT_EQ(recognition::handwriting(page), (std::vector<InkStroke>{page.ink[0], page.ink[3]}));
    EXPECT_TRUE(recognition::handwriting(NotePage{}).empty());
}

TEST(Digests, HashesEachLiveBufferOnce) {
    recognition::Digests memo;
    // A buffer the test may still write to, so that a second hashing would show.
    auto writable = std::make_shared<Buffer>(Buffer{'a'});
    // Data shares the buffer, so the write below alters the bytes it sees while the buffer's
    // address stays the same.
    const Data data{std::shared_ptr<const Buffer>(writable)};
    EXPECT_EQ(memo.of(data), "af63dc4c8601ec8c");
    (*writable)[0] = 'b';
    // The old digest is the right answer here: a buffer counts as unchanging once it has been
    // hashed.
    EXPECT_EQ(memo.of(data), "af63dc4c8601ec8c");
    const Data copy = data;
    EXPECT_EQ(memo.of(copy), "af63dc4c8601ec8c");
    EXPECT_EQ(memo.size(), 1u);

    // Equal bytes in another buffer are hashed for that buffer.
    EXPECT_EQ(memo.of(Data(Buffer{'b'})), recognition::digest(bytes_of("b")));
}

TEST(Digests, AbsentBytesDigestAsEmptyAndAreNotRemembered) {
    recognition::Digests memo;
    EXPECT_EQ(memo.of(Data()), "cbf29ce484222325");
    EXPECT_EQ(memo.of(Data(Buffer{})), "cbf29ce484222325");
    // The one entry belongs to the empty buffer. Absent bytes have no buffer to remember them by.
    EXPECT_EQ(memo.size(), 1u);
}

TEST(Digests, HoldNoBufferAliveAndDropDeadEntries) {
    recognition::Digests memo;
    // A weak pointer can watch the buffer without keeping it alive itself.
    std::weak_ptr<const Buffer> watch;
    {
        const Data data(Buffer{1, 2, 3});
        watch = data.buffer();
        memo.of(data);
        memo.of(Data(Buffer{4}));
    }
    EXPECT_TRUE(watch.expired());
    const Data alive(Buffer{5});
    memo.of(alive);
    // Entries of dead buffers stay counted until drop_dead removes them: two dead and one alive.
    EXPECT_EQ(memo.size(), 3u);
    memo.drop_dead();
    EXPECT_EQ(memo.size(), 1u);
    EXPECT_EQ(memo.of(alive), recognition::digest(std::vector<std::uint8_t>{5}));
}

TEST(Digests, ABufferAtTheAddressOfADeadOneIsHashedAfresh) {
    // Both buffers live in the same storage, so the second has the first one's address.
    alignas(Buffer) unsigned char storage[sizeof(Buffer)];
    // The deleter runs the destructor but frees nothing, because the storage is a local array.
    // Only one buffer may live in it at a time.
    const auto make = [&storage](Buffer bytes) {
        const Buffer* buffer = new (storage) Buffer(std::move(bytes));
        return std::shared_ptr<const Buffer>(buffer, [](const Buffer* b) { b->~Buffer(); });
    };

    recognition::Digests memo;
    std::shared_ptr<const Buffer> first = make(Buffer{'a'});
    const void* address = first.get();
    EXPECT_EQ(memo.of(Data(first)), "af63dc4c8601ec8c");
    // Ends the first buffer's life before the second is built in the same storage.
    first.reset();

    const std::shared_ptr<const Buffer> second = make(Buffer{'f', 'o', 'o', 'b', 'a', 'r'});
    // The test proves nothing unless the address really is the same, so it stops here if not.
    ASSERT_EQ(static_cast<const void*>(second.get()), address);
    EXPECT_EQ(memo.of(Data(second)), "85944171f73967e8");
    // The new digest takes the place of the dead buffer's entry and does not join it.
    EXPECT_EQ(memo.size(), 1u);
}

TEST(Sources, ListPicturesWithBytesThenInkPerPageInWorkspaceOrderSkippingTheRecycleBin) {
    auto picture = [](const char* id, bool bytes) {
        model::NoteBlock b;
        b.id = id;
        b.kind = model::BlockKind::Image;
        if (bytes) b.data = Data(Buffer{1, 2, 3});
        return b;
    };
    // Has bytes but is not an image, so it must not be listed.
    model::NoteBlock attachment = picture("file", true);
    attachment.kind = model::BlockKind::Attachment;

    NotePage first;
    first.id = "p1";
    first.blocks = {picture("c1", true), attachment, picture("empty", false), picture("c2", true)};
    first.ink = {free_stroke("s1", {{1, 2}}), connector("k")};
    NotePage connectors_only;
    connectors_only.id = "p2";
    connectors_only.ink = {connector("k2")};
    NotePage second_book;
    second_book.id = "p3";
    second_book.ink = {free_stroke("s3", {{3, 4}})};
    NotePage binned;
    binned.id = "gone";
    binned.blocks = {picture("c9", true)};

    model::Workspace ws;
    ws.notebooks.resize(2);
    ws.notebooks[0].sections.resize(2);
    ws.notebooks[0].sections[0].pages = {first};
    ws.notebooks[0].sections[1].pages = {connectors_only};
    ws.notebooks[1].sections.resize(1);
    ws.notebooks[1].sections[0].pages = {second_book};
    ws.trash.push_back({"s", model::now(), binned});

    // The caller supplies both digest functions. Building the results from ids shows which block
    // or page each was asked about, and a nullopt from the second keeps a page without handwriting
    // off the list.
    const auto listed = recognition::sources(
        ws, [](const model::NoteBlock& b) { return "d-" + b.id; },
        [](const NotePage& p) -> std::optional<std::string> {
            if (!recognition::ink_digest(p)) return std::nullopt;
            return "i-" + p.id;
        });

    using Kind = recognition::Source::Kind;
    // A source names its kind, page and block. Ink belongs to the page as a whole, so its block id
    // is empty.
    const std::vector<recognition::ListedSource> expected = {
        {{Kind::Picture, "p1", "c1"}, "d-c1"},
        {{Kind::Picture, "p1", "c2"}, "d-c2"},
        {{Kind::Ink, "p1", ""}, "i-p1"},
        {{Kind::Ink, "p3", ""}, "i-p3"},
    };
    EXPECT_EQ(listed, expected);
}

TEST(Sources, KeysAndLabelsNameTheKindAndItsId) {
    using recognition::Source;
    // A picture's key is built from its block id, an ink source's from its page id.
    const Source picture{Source::Kind::Picture, "page", "box"};
    const Source ink{Source::Kind::Ink, "page", ""};
    EXPECT_EQ(picture.key(), "picture:box");
    EXPECT_EQ(picture.label(), "Picture");
    EXPECT_EQ(ink.key(), "ink:page");
    EXPECT_EQ(ink.label(), "Handwriting");
}

TEST(Digests, RememberADigestWorkedOutElsewhereForThoseVeryBytesOnly) {
    recognition::Digests memo;
    const Data bytes(Buffer{1, 2, 3});
    const Data equal(Buffer{1, 2, 3});
    EXPECT_FALSE(memo.knows(bytes));
    EXPECT_TRUE(memo.knows(Data()));  // absent bytes need no work

    memo.remember(bytes, recognition::digest(bytes.bytes()));
    EXPECT_TRUE(memo.knows(bytes));
    EXPECT_TRUE(memo.knows(Data(bytes.buffer())));
    // Knowledge goes by buffer: equal bytes in another buffer are unknown, while a second Data
    // around the same buffer is known.
    EXPECT_FALSE(memo.knows(equal));
    EXPECT_EQ(memo.of(bytes), recognition::digest(bytes.bytes()));
    EXPECT_EQ(memo.size(), 1u);
}
