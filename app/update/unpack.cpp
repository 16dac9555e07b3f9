/*
 * Unpacks a zip entry by entry with libarchive, from a reader on the descriptor to a writer on the
 * disk. Each header is checked and then rewritten with a path under the target, a plain mode and
 * the current user before the writer sees it. Data is then copied block by block against a byte
 * count shared by all entries. Every failure, a stop included, returns the same message, so a
 * caller that needs to tell them apart must look at its Stop.
 */
#include "app/update/unpack.h"

#include <archive.h>
#include <archive_entry.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include <memory>
#include <string_view>

namespace pimo::update {

namespace {

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

// A name the archive may hold: relative, no empty, "." or ".." part, no control bytes.
bool safe_name(std::string_view name) {
    // "Pimo/bin/" loses its one closing slash and passes as "Pimo" and "bin". "a//b" fails on the
    // empty part between the slashes, and "a/../b" on its second part.
    if (name.empty() || name.front() == '/') return false;
    if (name.back() == '/') name.remove_suffix(1);
    if (name.empty()) return false;
    // The unsigned type matters: as signed chars, the bytes of UTF-8 letters would be negative and
    // count as control bytes.
    for (unsigned char c : name)
        if (c < 0x20 || c == '\\') return false;
    std::size_t begin = 0;
    for (;;) {
        // Without a further slash find() gives the largest size_t, so the minimum is the end of
        // the name and this part is the last.
        const std::size_t end = std::min(name.find('/', begin), name.size());
        const std::string_view part = name.substr(begin, end - begin);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == name.size()) return true;
        begin = end + 1;
    }
}

}  // namespace

Result<void> unpack(int fd, const std::string& into, const UnpackLimits& limits, const Stop* stop) {
    const auto refused = [] { return fail("The download isn't a valid zip"); };
    // Earlier reading, such as sha256_file(), leaves the descriptor at its end.
    if (::lseek(fd, 0, SEEK_SET) != 0) return refused();

    std::unique_ptr<archive, ReadFree> in(archive_read_new());
    std::unique_ptr<archive, WriteFree> out(archive_write_disk_new());
    if (!in || !out) return refused();
    archive_read_support_format_zip(in.get());
    // Entries are written under the target's real path, so that libarchive's own
    // refusal of links on the way (a belt over the checks below) meets none above it.
    char real[PATH_MAX];
    if (::realpath(into.c_str(), real) == nullptr) return refused();
    const std::string target = real;
    // The flag that refuses absolute paths is left out because every entry is given one below. An
    // existing file is not replaced.
    archive_write_disk_set_options(out.get(), ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                  ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_fd(in.get(), fd, 64 * 1024) != ARCHIVE_OK) return refused();

    std::uint64_t bytes = 0;
    std::uint64_t entries = 0;
    archive_entry* entry = nullptr;
    for (;;) {
        const int status = archive_read_next_header(in.get(), &entry);
        // This is the only way to success, and an archive without entries takes it too, so the
        // caller has to check that what it needs is there.
        if (status == ARCHIVE_EOF) break;
        if (status != ARCHIVE_OK) return refused();
        if (stop != nullptr && stop->requested()) return refused();
        // With a limit of 2 the third header is refused, before anything of it is written. Folders
        // count as well.
        if (++entries > limits.entries) return refused();

        const char* raw_name = archive_entry_pathname(entry);
        if (raw_name == nullptr || !safe_name(raw_name)) return refused();
        if (archive_entry_hardlink(entry) != nullptr || archive_entry_symlink(entry) != nullptr) return refused();
        const mode_t type = archive_entry_filetype(entry);
        if (type != AE_IFREG && type != AE_IFDIR) return refused();
        if (type == AE_IFREG && archive_entry_size_is_set(entry) && archive_entry_size(entry) < 0) return refused();

        std::string name(raw_name);
        if (name.back() == '/') name.pop_back();
        // One execute bit is enough: 0100 becomes 0755, while 0640 becomes 0644. Set-user-ID and
        // similar bits are lost on the way.
        const bool executable = (archive_entry_perm(entry) & 0111) != 0;
        archive_entry_set_pathname(entry, (target + "/" + name).c_str());
        archive_entry_set_perm(entry, type == AE_IFDIR || executable ? 0755 : 0644);
        archive_entry_set_uid(entry, ::geteuid());
        archive_entry_set_gid(entry, ::getegid());
        archive_entry_unset_mtime(entry);
        archive_entry_unset_atime(entry);
        archive_entry_unset_ctime(entry);
        archive_entry_unset_birthtime(entry);
        if (archive_write_header(out.get(), entry) != ARCHIVE_OK) return refused();

        if (type == AE_IFREG) {
            const void* block = nullptr;
            size_t size = 0;
            la_int64_t offset = 0;
            for (;;) {
                const int r = archive_read_data_block(in.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF) break;
                if (r != ARCHIVE_OK) return refused();
                // The sizes a zip declares may lie: count what is really unpacked.
                bytes += size;
                // The offset is checked apart from the count because a block may lie far into a
                // file: with a limit of 100, one byte at offset 200 counts as 1 but would make a
                // file of 201.
                if (bytes > limits.bytes || offset < 0 || static_cast<std::uint64_t>(offset) + size > limits.bytes)
                    return refused();
                if (archive_write_data_block(out.get(), block, size, offset) != ARCHIVE_OK) return refused();
            }
        }
        if (archive_write_finish_entry(out.get()) != ARCHIVE_OK) return refused();
    }
    // libarchive puts off some work on folders, such as their final modes, until the close, so
    // this can still fail.
    if (archive_write_close(out.get()) != ARCHIVE_OK) return refused();
    return {};
}

}  // namespace pimo::update
