#pragma once
// The plain value records of a workspace: defaults, copying and comparison.
//
// Copies are deep, with three deliberate exceptions that keep copies cheap:
// - attachment bytes are one immutable buffer shared by every copy (`Data`);
// - the text format of a container or mark is one immutable value shared by
//   every copy (`SharedFormat`), cloned only when it is changed;
// - pages inside a section are held copy-on-write (`Cow<NotePage>`), so copying
//   a workspace for undo or as a merge base copies handles, and a page is cloned
//   only when it is changed through `Cow::mut`.
// All are invisible to equality, which compares values.
// A file name and media type, which only pictures and attachments have, are held
// behind one pointer each (`RareText`), so the many containers without them stay small.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <utility>
#include <vector>

#include "core/timestamp.h"

namespace pimo::model {

using Color = std::uint32_t;  // 0xAARRGGBB
using OptText = std::optional<std::string>;

// Returns a fresh random version-4 UUID as 32 lowercase hex digits.
// Stops the program when the system has no random bytes to give.
std::string new_id();

// A value held behind a shared handle and cloned on first write.
template <class T>
class Cow {
public:
    Cow() : ptr_(std::make_shared<T>()) {}
    Cow(T value) : ptr_(std::make_shared<T>(std::move(value))) {}  // NOLINT: implicit by design

    const T& operator*() const { return *ptr_; }
    const T* operator->() const { return ptr_.get(); }
    const T& get() const { return *ptr_; }

    // A writable reference, cloning the value first when another handle shares it.
    T& mut() {
        if (ptr_.use_count() != 1) {
            ptr_ = std::make_shared<T>(*ptr_);
        } else {
            // The count is read relaxed. A holder on a pool thread that read the
            // value and then dropped its handle did so with a release decrement;
            // this fence orders its reads before the writes made here in place.
            std::atomic_thread_fence(std::memory_order_acquire);
        }
        return const_cast<T&>(*ptr_);
    }

    // True when both handles hold the very same value object.
    bool same(const Cow& other) const { return ptr_ == other.ptr_; }

    friend bool operator==(const Cow& a, const Cow& b) { return a.ptr_ == b.ptr_ || *a.ptr_ == *b.ptr_; }

private:
    std::shared_ptr<const T> ptr_;
};

// Optional attachment bytes: none, or one immutable buffer shared by reference count.
class Data {
public:
    using Buffer = std::vector<std::uint8_t>;

    Data() = default;
    explicit Data(Buffer bytes) : buf_(std::make_shared<const Buffer>(std::move(bytes))) {}
    explicit Data(std::shared_ptr<const Buffer> buf) : buf_(std::move(buf)) {}

    bool has_value() const { return buf_ != nullptr; }
    explicit operator bool() const { return has_value(); }
    // The bytes; empty when there are none.
    std::span<const std::uint8_t> bytes() const {
        return buf_ ? std::span<const std::uint8_t>(*buf_) : std::span<const std::uint8_t>();
    }
    std::size_t size() const { return buf_ ? buf_->size() : 0; }
    const std::shared_ptr<const Buffer>& buffer() const { return buf_; }

    friend bool operator==(const Data& a, const Data& b) {
        if (a.buf_ == b.buf_) return true;
        if (!a.buf_ || !b.buf_) return false;
        return *a.buf_ == *b.buf_;
    }

private:
    std::shared_ptr<const Buffer> buf_;
};

enum class BlockKind : std::uint8_t { Text = 0, Heading = 1, Checklist = 2, Table = 3, Image = 4, Attachment = 5, Divider = 6 };
enum class PaperStyle : std::uint8_t { Plain = 0, Ruled = 1, Grid = 2, Dots = 3 };
enum class DrawingTool : std::uint8_t {
    Select = 0,
    Type = 1,
    Pen = 2,
    Highlighter = 3,
    Eraser = 4,
    Rectangle = 5,
    Ellipse = 6,
    Line = 7,
    Connect = 8,
};

struct TextFormat {
    std::string font_family = "Segoe UI";
    float font_size = 16.0f;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    Color color = 0xFF242424;
    Color highlight = 0;  // 0: no highlight
    std::int32_t alignment = 0;  // 0 left, 1 centred, 2 right
    bool bullets = false;
    bool numbered = false;

    friend bool operator==(const TextFormat&, const TextFormat&) = default;
};

// A text format held by a pointer to one immutable value that copies share and
// that goes when its last holder does; a change clones it first when it is
// shared. A workspace repeats a handful of formats over hundreds of thousands of
// containers and marks, and each then holds a pointer instead of a copy. It reads
// as a `const TextFormat&`, `->` reaches the fields, and `mut()` changes them.
// The default format is held without any value at all.
class SharedFormat {
public:
    SharedFormat() noexcept = default;
    SharedFormat(const TextFormat& value);  // NOLINT: implicit by design
    SharedFormat(TextFormat&& value);       // NOLINT: implicit by design
    SharedFormat(const SharedFormat& other) noexcept : node_(other.node_) { retain(); }
    SharedFormat(SharedFormat&& other) noexcept : node_(std::exchange(other.node_, nullptr)) {}
    SharedFormat& operator=(const SharedFormat& other) noexcept;
    SharedFormat& operator=(SharedFormat&& other) noexcept;
    ~SharedFormat() { release(); }

    const TextFormat& get() const noexcept { return node_ != nullptr ? node_->value : default_value(); }
    const TextFormat& operator*() const noexcept { return get(); }
    const TextFormat* operator->() const noexcept { return &get(); }
    operator const TextFormat&() const noexcept { return get(); }  // NOLINT: implicit by design

    // A writable reference, cloning the value first when another holder shares it.
    TextFormat& mut();

    // True when both hold the very same value object (or both the default).
    bool same(const SharedFormat& other) const noexcept { return node_ == other.node_; }

    friend bool operator==(const SharedFormat& a, const SharedFormat& b) {
        return a.node_ == b.node_ || a.get() == b.get();
    }
    friend bool operator==(const SharedFormat& a, const TextFormat& b) { return a.get() == b; }

private:
    struct Node {
        std::atomic<std::size_t> holders;
        TextFormat value;
    };

    static const TextFormat& default_value() noexcept;
    void retain() const noexcept {
        if (node_ != nullptr) node_->holders.fetch_add(1, std::memory_order_relaxed);
    }
    void release() noexcept;

    Node* node_ = nullptr;
};

// A text that most records leave empty, held behind one pointer: empty, it costs
// the pointer instead of a string's 32 bytes. It reads as a `const std::string&`
// and is assigned like one; it never holds an empty string.
class RareText {
public:
    RareText() noexcept = default;
    RareText(std::string text);  // NOLINT: implicit by design
    RareText(const char* text) : RareText(std::string(text)) {}  // NOLINT: implicit by design
    RareText(std::string_view text) : RareText(std::string(text)) {}  // NOLINT: implicit by design
    RareText(const RareText& other);
    RareText(RareText&& other) noexcept = default;
    RareText& operator=(const RareText& other);
    RareText& operator=(RareText&& other) noexcept = default;
    ~RareText() = default;

    const std::string& str() const noexcept { return text_ != nullptr ? *text_ : empty_text(); }
    operator const std::string&() const noexcept { return str(); }  // NOLINT: implicit by design
    bool empty() const noexcept { return text_ == nullptr; }
    std::size_t size() const noexcept { return str().size(); }
    const char* c_str() const noexcept { return str().c_str(); }

    friend bool operator==(const RareText& a, const RareText& b) { return a.str() == b.str(); }
    friend bool operator==(const RareText& a, std::string_view b) { return a.str() == b; }
    friend bool operator==(const RareText& a, const char* b) { return a.str() == b; }

private:
    static const std::string& empty_text() noexcept;

    std::unique_ptr<std::string> text_;
};

struct TextMark {
    std::int32_t start = 0;   // UTF-16 code units
    std::int32_t length = 0;  // UTF-16 code units
    SharedFormat format;
    OptText link;

    friend bool operator==(const TextMark&, const TextMark&) = default;
};

struct NoteBlock {
    std::string id = new_id();
    BlockKind kind = BlockKind::Text;
    float x = 48.0f;
    float y = 140.0f;
    float width = 520.0f;
    float height = 100.0f;
    std::string text;
    SharedFormat format;
    std::vector<TextMark> marks;
    bool checked = false;
    std::vector<std::string> tags;
    std::vector<std::vector<std::string>> cells;
    // The bytes belong to the id: the program never puts other bytes into a
    // container it keeps, a changed picture or file is a new container with a fresh
    // id. The store relies on it and writes a container's bytes once, never
    // comparing them again (a full save writes them afresh); it only adds them
    // when a container gains bytes and drops them when it loses them.
    Data data;
    RareText file_name;
    RareText media_type;

    friend bool operator==(const NoteBlock&, const NoteBlock&) = default;
};

// An axis-aligned rectangle in page coordinates.
struct Rect {
    float x = 0.0f;
    float y = 0.0f;
    float width = 0.0f;
    float height = 0.0f;

    friend bool operator==(const Rect&, const Rect&) = default;
};

struct InkPoint {
    float x = 0.0f;
    float y = 0.0f;
    float pressure = 0.5f;

    friend bool operator==(const InkPoint&, const InkPoint&) = default;
};

// A free stroke's id names its content: the program never changes the points,
// colour, width or tool of a free stroke in place, it replaces the stroke with one
// of a fresh id. The store relies on it and writes a stored free stroke's row once,
// afterwards only its position (a full save writes every stroke afresh).
// Connectors, whose ends follow their containers, are compared and rewritten.
struct InkStroke {
    std::string id = new_id();
    std::vector<InkPoint> points;
    Color color = 0xFF673AB7;
    float width = 3.0f;
    DrawingTool tool = DrawingTool::Pen;
    OptText from_block_id;
    OptText to_block_id;
    bool arrow_end = false;

    bool is_connector() const { return from_block_id.has_value() && to_block_id.has_value(); }
    bool is_free() const { return !from_block_id.has_value() && !to_block_id.has_value(); }

    friend bool operator==(const InkStroke&, const InkStroke&) = default;
};

struct PageVersion {
    std::string id = new_id();
    Timestamp created = now();
    std::string description = "Saved version";
    std::string json;

    friend bool operator==(const PageVersion&, const PageVersion&) = default;
};

struct NotePage {
    NotePage() : created(now()), modified(created) {}

    std::string id = new_id();
    std::string title = "Untitled page";
    Timestamp created;
    Timestamp modified;
    std::int32_t level = 0;
    bool is_favorite = false;
    bool is_collapsed = false;
    PaperStyle paper = PaperStyle::Plain;
    Color paper_color = 0xFFFFFFFF;  // the theme's own paper colour
    std::vector<NoteBlock> blocks;
    std::vector<InkStroke> ink;
    std::vector<PageVersion> versions;

    friend bool operator==(const NotePage&, const NotePage&) = default;
};

using PageRef = Cow<NotePage>;

struct NoteSection {
    OptText group_id;
    std::string id = new_id();
    std::string title = "New section";
    Color color = 0xFF9262B8;
    std::vector<PageRef> pages;

    friend bool operator==(const NoteSection&, const NoteSection&) = default;
};

struct SectionGroup {
    std::string id = new_id();
    std::string title = "New section group";
    OptText parent_id;
    Color color = 0xFF9262B8;
    bool is_collapsed = false;

    friend bool operator==(const SectionGroup&, const SectionGroup&) = default;
};

struct Notebook {
    std::string id = new_id();
    std::string title = "My notebook";
    Color color = 0xFF803AB3;
    std::vector<NoteSection> sections;
    std::vector<SectionGroup> section_groups;

    friend bool operator==(const Notebook&, const Notebook&) = default;
};

struct DeletedPage {
    std::string section_id;
    Timestamp deleted = now();
    PageRef page;

    friend bool operator==(const DeletedPage&, const DeletedPage&) = default;
};

struct WorkspaceSettings {
    OptText selected_page_id;
    bool dark_mode = false;
    OptText theme;
    bool horizontal_tabs = false;
    bool ribbon_collapsed = false;
    float zoom = 1.0f;

    friend bool operator==(const WorkspaceSettings&, const WorkspaceSettings&) = default;
};

struct Workspace {
    std::int32_t schema_version = 1;
    std::int64_t revision = 0;
    std::vector<Notebook> notebooks;
    std::vector<DeletedPage> trash;
    WorkspaceSettings settings;

    friend bool operator==(const Workspace&, const Workspace&) = default;
};

}  // namespace pimo::model
