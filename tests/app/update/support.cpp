/*
 * Builds what the update tests stand on: temporary folders, zip archives, signing keys and a local
 * HTTPS server. The archive and key helpers use libarchive and OpenSSL directly but share key_id
 * and signed_text with the code under test, so both sides agree on what is signed. HttpsServer
 * makes a certificate, starts a Python process and learns its port from a file. Temporary folders
 * and the server process are cleaned up by destructors.
 */
#include "tests/app/update/support.h"

#include <archive.h>
#include <archive_entry.h>
#include <dirent.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/update/verify.h"
#include "core/data.h"

// Passed to posix_spawnp so that the server process inherits this one's environment.
extern char** environ;

#ifndef PIMO_SOURCE_DIR
#error "PIMO_SOURCE_DIR must name the source folder"
#endif

namespace pimo::update::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so it needs a writable string. The folder starts as
    // 0700 and is then opened to 0755.
    std::string pattern = (fs::temp_directory_path() / "pimo-update-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    ::chmod(pattern.c_str(), 0755);
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ignored;
    // Folders an unprivileged run left read-only are opened up again first.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored))
        if (it->is_directory(ignored) && !it->is_symlink(ignored)) ::chmod(it->path().c_str(), 0755);
    ::chmod(path_.c_str(), 0755);
    // The error code keeps a failed removal from throwing out of a destructor.
    fs::remove_all(path_, ignored);
}

// Creates missing parent folders and replaces an existing file. The mode is set with chmod
// afterwards, so the umask has no say in it.
void write_file(const std::string& path, const std::string& bytes, mode_t mode) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Closed before chmod, so all bytes are written out by the time the function returns.
    out.close();
    ::chmod(path.c_str(), mode);
}

// A file that is missing or can't be opened reads as an empty string, so use exists to tell the
// two apart.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// lstat doesn't follow links, so a dangling symbolic link counts as existing.
bool exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Maps each path below the folder to its type, mode and contents, so two equal maps mean an
// unchanged tree. Times aren't recorded.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec); it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        struct stat info {};
        ::lstat(it->path().c_str(), &info);
        // st_mode holds type and permissions in one number. A 0644 file containing "keep me"
        // becomes "33188:keep me", from 32768 for a regular file plus 420.
        std::string value = std::to_string(info.st_mode);
        if (S_ISREG(info.st_mode)) value += ":" + read_file(it->path());
        if (S_ISLNK(info.st_mode)) value += "->" + fs::read_symlink(it->path(), ec).string();
        tree[fs::relative(it->path(), folder).string()] = value;
    }
    return tree;
}

// Names go to libarchive as they stand, including ".." and absolute ones, which the refusal tests
// depend on.
void write_zip(const std::string& path, const std::vector<ZipEntry>& entries) {
    archive* a = archive_write_new();
    archive_write_set_format_zip(a);
    if (archive_write_open_filename(a, path.c_str()) != ARCHIVE_OK) throw std::runtime_error(archive_error_string(a));
    for (const auto& e : entries) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, e.name.c_str());
        archive_entry_set_perm(entry, static_cast<mode_t>(e.mode));
        switch (e.kind) {
            case ZipEntry::Kind::File:
                archive_entry_set_filetype(entry, AE_IFREG);
                // Part of the entry's header, so it has to be set before archive_write_header.
                archive_entry_set_size(entry, static_cast<la_int64_t>(e.bytes.size()));
                break;
            case ZipEntry::Kind::Folder:
                archive_entry_set_filetype(entry, AE_IFDIR);
                break;
            case ZipEntry::Kind::Symlink:
                archive_entry_set_filetype(entry, AE_IFLNK);
                // For a link, bytes holds the target and no data follows the header.
                archive_entry_set_symlink(entry, e.bytes.c_str());
                break;
        }
        archive_write_header(a, entry);
        if (e.kind == ZipEntry::Kind::File) archive_write_data(a, e.bytes.data(), e.bytes.size());
        archive_entry_free(entry);
    }
    // Closing writes the zip's central directory; without it the file isn't a complete archive.
    archive_write_close(a);
    archive_write_free(a);
}

// top has to end in a slash, since names are simply appended to it. The program must stay last: a
// test changes its mode through back().
std::vector<ZipEntry> bundle_entries(const std::string& version, const std::string& program, const std::string& top) {
    using K = ZipEntry::Kind;
    return {
        {top, K::Folder, "", 0755},
        {top + "VERSION", K::File, version + "\n", 0644},
        {top + "bin/", K::Folder, "", 0755},
        {top + "bin/pimo", K::File, program, 0755},
    };
}

// Reads the whole file into memory. A missing file gives the digest of zero bytes, not an error.
std::string sha256_file_hex(const std::string& path) {
    const std::string bytes = read_file(path);
    Digest digest{};
    unsigned int size = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest.data(), &size, EVP_sha256(), nullptr);
    return sha256_hex(digest);
}

struct Key::Impl {
    EVP_PKEY* key = nullptr;
};

Key::Key() : impl_(std::make_unique<Impl>()) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    // Allocates the key pair because the pointer starts as null. The context is only needed for
    // this and is freed afterwards.
    EVP_PKEY_keygen(ctx, &impl_->key);
    EVP_PKEY_CTX_free(ctx);
}

// OpenSSL owns the key's memory, so it is freed by hand before impl_ goes.
Key::~Key() { EVP_PKEY_free(impl_->key); }

std::string Key::public_base64() const {
    std::vector<std::uint8_t> raw(32);
    // The call takes the buffer's size in and puts the written length back. A raw Ed25519 public
    // key is 32 bytes.
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(impl_->key, raw.data(), &size);
    return model::data::encode(raw);
}

void Key::write_private_pem(const std::string& path) const {
    FILE* f = std::fopen(path.c_str(), "w");
    // With no cipher given, the key is written without a passphrase, hence the mode of 0600
    // afterwards.
    PEM_write_PrivateKey(f, impl_->key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(f);
    ::chmod(path.c_str(), 0600);
}

// Returns Base64 of the key id followed by the 64-byte signature. The version and digest aren't
// compared with any archive, so a test can sign a mismatch on purpose.
std::string Key::sign_release(const std::string& version, const std::string& sha256_hex) const {
    std::vector<std::uint8_t> raw(32);
    std::size_t size = raw.size();
    EVP_PKEY_get_raw_public_key(impl_->key, raw.data(), &size);
    const KeyId id = key_id(raw);
    const std::string message = signed_text(version, sha256_hex);
    std::vector<std::uint8_t> signature(64);
    std::size_t signature_size = signature.size();
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing. It also has to sign the message in
    // one call, not in pieces.
    EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, impl_->key);
    EVP_DigestSign(ctx, signature.data(), &signature_size, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(ctx);
    std::vector<std::uint8_t> bytes(id.begin(), id.end());
    bytes.insert(bytes.end(), signature.begin(), signature.end());
    return model::data::encode(bytes);
}

int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    // A command that was ended by a signal has no exit code and gives -1, which callers see as a
    // failure.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool wait_for_file(const std::string& path, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        if (exists(path)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Looks once more after the deadline, for a file that appeared during the last sleep.
    return exists(path);
}

// Failures don't throw: the constructor returns early and leaves no process behind, and the
// fixture skips its tests when the server isn't running.
HttpsServer::HttpsServer(const std::string& root) {
    cert_ = dir_ / "cert.pem";
    log_ = dir_ / "requests.log";
    const std::string key = dir_ / "key.pem";
    const std::string port_file = dir_ / "port";
    if (shell("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=127.0.0.1"
              " -addext subjectAltName=IP:127.0.0.1 -keyout '" +
              key + "' -out '" + cert_ + "' >/dev/null 2>&1") != 0)
        return;
    ::chmod(cert_.c_str(), 0644);
    write_file(log_, "");
    const std::string script = std::string(PIMO_SOURCE_DIR) + "/tests/app/update/https_server.py";
    std::vector<std::string> args = {"python3", script,   "--root", root,  "--cert",      cert_,
                                     "--key",   key,      "--log",  log_,  "--port-file", port_file};
    // These pointers lead into the strings of args, which must stay unchanged until the process is
    // started. The list ends with a null pointer.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawnp(&pid_, "python3", nullptr, nullptr, argv.data(), environ) != 0) {
        // The value is unspecified after a failed start, and the destructor signals any pid above
        // zero.
        pid_ = 0;
        return;
    }
    // The server isn't told a port but reports its own through this file, within 30 seconds at
    // most.
    if (wait_for_file(port_file, 30)) port_ = std::stoi(read_file(port_file));
}

HttpsServer::~HttpsServer() {
    // waitpid reaps the process after the signal, so it has ended before the folder with its log
    // and key is removed.
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

// The path has to begin with a slash, as nothing is put between it and the port.
std::string HttpsServer::url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

// Reads the log afresh on each call, so the result covers all that was logged up to then.
std::vector<std::string> HttpsServer::requests() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(log_));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace pimo::update::testing
