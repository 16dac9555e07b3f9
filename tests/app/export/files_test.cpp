// Reading chosen files with a cap, writing files so that a failure keeps the old
// one, and the name rules: extensions, media types, picture signatures.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "app/export/files.h"
#include "app/export/picture_file.h"
#include "tests/app/export/oriented_jpeg.h"
#include "tests/app/workbench/harness.h"

namespace pimo::files {
namespace {

namespace fs = std::filesystem;
using testing::TempFolder;

// Checks how files are read, written and recognised, mostly against real files in a TempFolder
// that each test makes for itself. Reads are tried at the size cap and on paths that are not
// regular files, and writes are judged by the content, mode and number of entries they leave
// behind. The name and signature tests run tables of cases through pure lookups. The picture tests
// decode JPEGs built in memory, and the folder tests steer the lookups through environment
// variables that ScopedEnv puts back afterwards.
void write_text(const fs::path& path, const std::string& text) {
    // Binary mode keeps the byte count exact, which the size limits depend on. Opening also
    // truncates, so a second call on the same path replaces the content.
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string read_text(const fs::path& path) { return testing::file_bytes(path); }

// Counts the direct children by walking the iterator to its end, without going into subfolders. A
// temporary file left behind by a write would raise the count, which is how the tests below notice
// one.
std::size_t entries(const fs::path& folder) {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(ReadAtMost, LimitAtItsBoundary) {
    TempFolder folder;
    const fs::path file = folder.path() / "data.bin";
    write_text(file, std::string(1'048'576, 'x'));
    // The limit is inclusive: a file of exactly 1,048,576 bytes passes, and one more byte is
    // refused.
    const auto read = read_at_most(file, 1'048'576);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->size(), 1'048'576u);
    write_text(file, std::string(1'048'577, 'x'));
    const auto over = read_at_most(file, 1'048'576);
    ASSERT_FALSE(over);
    // The limit passed by the caller appears in the message in MiB, so 1,048,576 reads as 1 MiB.
    EXPECT_EQ(over.error().message, "Files are limited to 1 MiB here.");
    // The same file passes under the larger insert limit, so the refusal above came from the
    // caller's cap and not from the file. This needs kInsertLimit to be at least 1,048,577.
    EXPECT_EQ(read_at_most(file, kInsertLimit + 0).value().size(), 1'048'577u);
}

TEST(ReadAtMost, RefusesWhatIsNotARegularFile) {
    TempFolder folder;
    const fs::path missing = folder.path() / "missing.md";
    // Failures read as the path, a colon and the reason. Here and for the folder below, the reason
    // is the system's own text for the error number.
    EXPECT_EQ(read_at_most(missing, 10).error().message, missing.string() + ": No such file or directory");
    EXPECT_EQ(read_at_most(folder.path(), 10).error().message, folder.path().string() + ": Is a directory");
    // Reading a FIFO would wait for a writer forever.
    const fs::path fifo = folder.path() / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A FIFO opens without a system error, so this reason is the reader's own wording. If the
    // check came after a blocking open, the test would hang here instead of failing.
    EXPECT_EQ(read_at_most(fifo, 10).error().message, fifo.string() + ": Not a regular file");
}

TEST(WriteFile, CreatesAndReplaces) {
    TempFolder folder;
    const fs::path file = folder.path() / "out.md";
    const std::string first = "first";
    // The span only views the bytes of the string, so the text has to be a named local that
    // outlives the call.
    ASSERT_TRUE(write_file(file, std::span(reinterpret_cast<const std::uint8_t*>(first.data()), first.size())));
    EXPECT_EQ(read_text(file), "first");
    ::chmod(file.c_str(), 0600);
    const std::string second = "second";
    ASSERT_TRUE(write_file(file, std::span(reinterpret_cast<const std::uint8_t*>(second.data()), second.size())));
    EXPECT_EQ(read_text(file), "second");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // The mask drops the file type bits and keeps the permission bits with setuid, setgid and
    // sticky. The mode was narrowed to 0600 between the two writes, so a replacement created with
    // default permissions would show up here.
    EXPECT_EQ(info.st_mode & 07777, 0600u) << "a private file stays private";
    // Only out.md is left: the two writes together leave no helper file in the folder.
    EXPECT_EQ(entries(folder.path()), 1u);
}

TEST(WriteFile, SymbolicLinkKeepsPointingAtTheReplacedFile) {
    TempFolder folder;
    fs::create_directory(folder.path() / "real");
    const fs::path target = folder.path() / "real" / "notes.md";
    write_text(target, "old");
    const fs::path link = folder.path() / "link.md";
    // The link's target is relative, so it has to be resolved against the folder holding the link.
    // Resolved against the working directory, it would lead somewhere else.
    fs::create_symlink(fs::path("real") / "notes.md", link);
    const std::string text = "new";
    ASSERT_TRUE(write_file(link, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())));
    // is_symlink looks at the name itself and does not follow it. Renaming a new file over the
    // link would leave a regular file here and the old text in the target.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(read_text(target), "new");
}

TEST(WriteFile, FailureKeepsTheOldFileAndLeavesNoTemporary) {
    TempFolder folder;
    const fs::path file = folder.path() / "backup.kestrelia";
    write_text(file, "the old backup");
    const std::string text = "half a new backup";
    // Replaces one step of the write with a function that reports EIO, so a disk error can be
    // tested without a faulty disk. The returned number becomes the text of the message below.
    const WriteSteps failing{[](int) { return EIO; }};
    const auto written =
        write_file(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), failing);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, file.string() + ": Input/output error");
    EXPECT_EQ(read_text(file), "the old backup");
    // The old backup is the only entry, so the failed attempt has removed whatever it had started
    // to write.
    EXPECT_EQ(entries(folder.path()), 1u);

    // The parent folder does not exist, so the write fails even with no bytes to store, and the
    // message names the path that was asked for.
    const fs::path nowhere = folder.path() / "missing" / "x.md";
    EXPECT_EQ(write_file(nowhere, {}).error().message, nowhere.string() + ": No such file or directory");
}

// The notebook's own files are told without opening them: by device and inode
// when the chosen name exists, else by the name it leads to.
TEST(NotebookFiles, TheDatabaseAndTheFilesBesideItAreRefused) {
    TempFolder folder;
    const fs::path notes = folder.path() / "notes";
    fs::create_directories(notes / "sub");
    // Each file holds its own name as text, so the contents differ and cannot be what makes two
    // paths match.
    for (const char* name : {"pimo.db", "pimo.db-wal", "pimo.db-shm", "other.db"}) write_text(notes / name, name);
    // A copy has the same bytes but an inode of its own, while the hard link below shares the
    // inode of the database. The first must be accepted and the second refused.
    fs::copy_file(notes / "pimo.db", notes / "copy.db");
    fs::create_hard_link(notes / "pimo.db", folder.path() / "hard.db");
    fs::create_directory_symlink("notes", folder.path() / "linked");
    fs::create_symlink(notes / "pimo.db-wal", folder.path() / "to-wal");
    fs::create_symlink(fs::path("notes") / "pimo.db-journal", folder.path() / "to-journal");  // nothing there yet
    fs::create_symlink(notes / "pimo.db", folder.path() / "link.db");
    const fs::path database = notes / "pimo.db";

    struct Case {
        fs::path database;
        fs::path chosen;
        bool refused;
    };
    // Rows differ in how the chosen path reaches the notebook: directly, through "..", through
    // links, or by a name where nothing exists yet. In the last row link.db-wal is never created,
    // yet it is refused because it sits beside the name the database was opened by.
    const Case cases[] = {
        {database, notes / "pimo.db", true},
        {database, notes / "pimo.db-wal", true},
        {database, notes / "pimo.db-shm", true},
        {database, notes / "pimo.db-journal", true},          // does not exist: by its name
        {database, notes / "sub" / ".." / "pimo.db-journal", true},
        {database, folder.path() / "linked" / "pimo.db-shm", true},  // through a linked folder
        {database, folder.path() / "linked" / "pimo.db-journal", true},
        {database, folder.path() / "hard.db", true},          // another name of the same file
        {database, folder.path() / "to-wal", true},           // a link to it
        {database, folder.path() / "to-journal", true},       // a link to where it would be
        {database, notes / "copy.db", false},                 // the same bytes in another file
        {database, notes / "other.db", false},
        {database, notes / "pimo.db.md", false},
        {database, notes / "pimo.db-wal.md", false},
        {database, notes / "sub", false},
        {fs::path(), notes / "pimo.db", false},               // no database
        // A database named through a link keeps its log beside the file the link names.
        {folder.path() / "link.db", notes / "pimo.db", true},
        {folder.path() / "link.db", notes / "pimo.db-wal", true},
        {folder.path() / "link.db", notes / "pimo.db-journal", true},
        {folder.path() / "link.db", folder.path() / "link.db-wal", true},
    };
    for (const Case& c : cases) {
        const Result<void> checked = not_notebook_file(c.chosen, c.database);
        // A Result is true on success, so its negation means the file was refused.
        EXPECT_EQ(!checked, c.refused) << c.chosen << " for " << c.database;
        if (!checked) {
            // The message repeats the path as it was chosen, not the file it resolves to, so the
            // user recognises it.
            EXPECT_EQ(checked.error().message, c.chosen.string() + ": This is the open notebook's own file.");
        }
    }
}

TEST(FileNames, ExtensionRule) {
    struct Case {
        std::string_view name;
        std::string_view extension;
    };
    // The text after the last dot counts, in lower case: archive.tar.GZ gives gz. A name whose
    // only dot comes first has no extension, and neither has one that is not valid UTF-8, such as
    // the row with the byte FF.
    const Case cases[] = {
        {"Notes.MD", "md"}, {"a.b.md", "md"},        {".md", ""},        {"README", ""},
        {"x.", ""},         {"archive.tar.GZ", "gz"}, {"bad\xff.md", ""}, {"Ünïcode.Txt", "txt"},
    };
    for (const Case& c : cases) EXPECT_EQ(extension(c.name), c.extension) << c.name;
}

TEST(FileNames, AttachmentMediaTypes) {
    struct Case {
        std::string_view name;
        std::string_view type;
    };
    // Letter case is ignored, and the newer office extensions share the type of the older ones.
    // The long form "markdown" is not recognised, so it gets the same general type as a name
    // without an extension.
    const Case cases[] = {
        {"Report.PDF", "application/pdf"},      {"a.txt", "text/plain"},
        {"a.md", "text/markdown"},              {"notes.markdown", "application/octet-stream"},
        {"a.csv", "text/csv"},                  {"a.json", "application/json"},
        {"a.zip", "application/zip"},           {"a.png", "image/png"},
        {"a.JPG", "image/jpeg"},                {"a.jpeg", "image/jpeg"},
        {"a.webp", "image/webp"},               {"a.doc", "application/msword"},
        {"a.docx", "application/msword"},       {"a.xls", "application/vnd.ms-excel"},
        {"sheet.xlsx", "application/vnd.ms-excel"}, {"noextension", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(attachment_media_type(c.name), c.type) << c.name;
}

TEST(PictureFiles, LeadingBytes) {
    using png::PictureKind;
    struct Case {
        std::string_view bytes;
        PictureKind kind;
    };
    using namespace std::string_view_literals;
    // The sv suffix keeps embedded zero bytes, where a plain C string would end at the first one.
    // RIFF alone is not enough: WEBP has to follow at offset 8, so WAVE is Unknown. Other stands
    // for recognised formats besides the three named ones. The literal before "ftypavif" is split
    // because its f would otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"\x89PNG\r\n\x1A\n...."sv, PictureKind::Png},  {"\xFF\xD8\xFF\xE0"sv, PictureKind::Jpeg},
        {"RIFF\0\0\0\0WEBPVP8 "sv, PictureKind::Webp},  {"RIFF\0\0\0\0WAVE"sv, PictureKind::Unknown},
        {"GIF89a"sv, PictureKind::Other},                {"GIF87a"sv, PictureKind::Other},
        {"II*\0"sv, PictureKind::Other},                 {"MM\0*"sv, PictureKind::Other},
        {"BM...."sv, PictureKind::Other},                {"\0\0\1\0"sv, PictureKind::Other},
        {"DDS |"sv, PictureKind::Other},                 {"#?RADIANCE\n"sv, PictureKind::Other},
        {"\0\0\0\x1C" "ftypavif"sv, PictureKind::Other}, {"v/1\1"sv, PictureKind::Other},
        {"qoif"sv, PictureKind::Other},                  {"P6\n"sv, PictureKind::Other},
        {"farbfeld"sv, PictureKind::Other},              {"P8"sv, PictureKind::Unknown},
        {"hello"sv, PictureKind::Unknown},               {""sv, PictureKind::Unknown},
    };
    for (const Case& c : cases) {
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size());
        EXPECT_EQ(png::sniff(bytes), c.kind) << c.bytes;
    }
}

// JPEG is lossy, so the colours are tested with thresholds instead of exact values.
bool reddish(QRgb p) { return qRed(p) > 180 && qBlue(p) < 80; }
bool bluish(QRgb p) { return qBlue(p) > 180 && qRed(p) < 80; }

TEST(PictureFiles, OrientationTagsTurnThePictureUpright) {
    struct Case {
        std::uint16_t orientation;
        png::PixelSize shown;
        QPoint red, blue;  // a point of each colour in the upright picture
    };
    // The points lie well away from the seam between the colours, where compression blurs them.
    // For orientation 6 the stored point (8, 16) in the red half moves to about (16, 8), and the
    // 64 × 32 picture becomes 32 × 64.
    const Case cases[] = {
        {1, {64, 32}, {8, 16}, {56, 16}},   // as stored
        {3, {64, 32}, {56, 16}, {8, 16}},   // half a turn: red on the right
        {6, {32, 64}, {16, 8}, {16, 56}},   // a quarter clockwise: red on top
        {8, {32, 64}, {16, 56}, {16, 8}},   // a quarter anticlockwise: red below
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.orientation);
        const std::vector<std::uint8_t> jpeg = testing::oriented_jpeg(c.orientation);
        ASSERT_EQ(png::sniff(jpeg), png::PictureKind::Jpeg);
        const auto stored = png::header_size(jpeg, png::PictureKind::Jpeg);
        // The size in the header is not turned. Callers get the displayed size from upright_size,
        // which swaps the sides for 6 and 8 and leaves them for 1 and 3.
        ASSERT_EQ(stored, (png::PixelSize{64, 32})) << "the header keeps the stored size";
        EXPECT_EQ(png::upright_size(jpeg, png::PictureKind::Jpeg, *stored), c.shown);

        // The decoder is given the stored size, but the image it returns is already upright.
        const QImage image = png::decode(jpeg, png::PictureKind::Jpeg, *stored);
        ASSERT_EQ(image.size(), QSize(int(c.shown.width), int(c.shown.height)));
        EXPECT_TRUE(reddish(image.pixel(c.red))) << std::hex << image.pixel(c.red);
        EXPECT_TRUE(bluish(image.pixel(c.blue))) << std::hex << image.pixel(c.blue);

        // Scaled by the decoder (sizes as stored), then turned.
        const auto half = png::decode_scaled(jpeg, png::PictureKind::Jpeg, *stored, QSize(32, 16));
        ASSERT_TRUE(half) << half.error();
        // The requested 32 × 16 is in stored orientation, so with tag 6 the result is 16 × 32.
        EXPECT_EQ(half->size(), QSize(int(c.shown.width / 2), int(c.shown.height / 2)));
    }
}

// Sets an environment variable for the life of the value, then puts back what was there.
class ScopedEnv {
public:
    // Only the pointer to the name is kept, so it must outlive the object; the tests pass string
    // literals.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // The old value is copied before the variable is set, because setenv may invalidate the
        // pointer that getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    // A copy would restore the variable a second time, possibly after another value had been set.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* name_;
    // Empty means that the variable was not set at all, which is different from set to an empty
    // string: the destructor then removes it.
    std::optional<std::string> old_;
};

TEST(UserFolders, TheDesktopsFoldersWhenTheyExistElseHome) {
    TempFolder folder;
    const fs::path home = folder.path() / "home";
    fs::create_directories(home / ".config");
    write_text(home / ".config" / "user-dirs.dirs",
               "XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    const ScopedEnv home_env("HOME", home.string());
    // Set as well as HOME, since a value inherited from the machine running the tests would point
    // to that user's own settings.
    const ScopedEnv config_env("XDG_CONFIG_HOME", (home / ".config").string());

    // Named by the desktop but not made: the home folder, never the missing one.
    EXPECT_EQ(documents(), home);
    EXPECT_EQ(pictures(), home);
    EXPECT_EQ(downloads(), home);

    // The same lookups are repeated once the folders exist and must now give new answers, so a
    // result remembered from the first round would fail.
    fs::create_directory(home / "Dokumente");
    fs::create_directory(home / "Bilder");
    fs::create_directory(home / "Downloads");  // not named: the desktop's default name
    EXPECT_EQ(documents(), home / "Dokumente");
    EXPECT_EQ(pictures(), home / "Bilder");
    EXPECT_EQ(downloads(), home / "Downloads");
}

TEST(UserFolders, WithoutAHomeFolderTheTemporaryFolder) {
    TempFolder folder;
    // The path is never created, so both the desktop's folders and the home folder are ruled out,
    // and the temporary folder is the last resort.
    const ScopedEnv home_env("HOME", (folder.path() / "gone").string());
    const ScopedEnv config_env("XDG_CONFIG_HOME", (folder.path() / "gone" / ".config").string());
    for (const fs::path& start : {documents(), pictures(), downloads()}) {
        EXPECT_TRUE(fs::is_directory(start)) << start;
        EXPECT_EQ(start, fs::temp_directory_path());
    }
}

}  // namespace
}  // namespace pimo::files
