#pragma once
// Fixtures of the update tests: temporary folders, zip archives made with libarchive,
// Ed25519 keys made at test time, and the loopback HTTPS server.

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace pimo::update::testing {

// A fresh folder under the temporary folder (mode 0755, so that an unprivileged
// user can reach what is inside), removed with everything in it at the end.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& bytes, mode_t mode = 0644);
std::string read_file(const std::string& path);
bool exists(const std::string& path);

// Every entry under a folder: relative path -> type, mode and contents (or link
// target), to compare a tree before and after.
std::map<std::string, std::string> snapshot(const std::string& folder);

struct ZipEntry {
    enum class Kind { File, Folder, Symlink };
    std::string name;
    Kind kind = Kind::File;
    std::string bytes;  // contents, or the target of a link
    int mode = 0644;
};
void write_zip(const std::string& path, const std::vector<ZipEntry>& entries);

// The entries of a bundle "Pimo" of the given version whose bin/pimo is `program`.
std::vector<ZipEntry> bundle_entries(const std::string& version, const std::string& program,
                                     const std::string& top = "Pimo/");

std::string sha256_file_hex(const std::string& path);

// An Ed25519 key pair made for one test run.
class Key {
public:
    Key();
    ~Key();
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // The raw public key in Base64, as the build setting holds it.
    std::string public_base64() const;
    // The PEM private key file, for the release script.
    void write_private_pem(const std::string& path) const;
    // The feed's "signature" of a release: Base64 of key id and signature.
    std::string sign_release(const std::string& version, const std::string& sha256_hex) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// python3 with tests/app/update/https_server.py, serving `root` over TLS on 127.0.0.1
// with a self-signed certificate made at start; CURL_CA_BUNDLE names it.
class HttpsServer {
public:
    explicit HttpsServer(const std::string& root);
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;
    bool running() const { return port_ > 0; }
    std::string url(const std::string& path) const;
    const std::string& certificate() const { return cert_; }
    // Every request path so far.
    std::vector<std::string> requests() const;

private:
    TempDir dir_;
    std::string cert_;
    std::string log_;
    pid_t pid_ = 0;
    int port_ = 0;
};

// Runs a command line through /bin/sh and returns its exit status (test set-up only).
int shell(const std::string& command);

// Waits up to `seconds` for the file to appear; the tests wait on events, not times.
bool wait_for_file(const std::string& path, double seconds);

}  // namespace pimo::update::testing
