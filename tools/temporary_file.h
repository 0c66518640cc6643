// Outputs written under a temporary name beside their target and renamed
// into place once complete, so a failed write leaves no half file and an
// earlier file stays as it was until the new one is whole.
//
// Every temporary is created new and exclusive (O_CREAT | O_EXCL |
// O_NOFOLLOW, or mkdtemp for a folder) under a unique name in the target's
// folder: a link or a file planted at any name is never followed, written
// or removed.
#pragma once
#include <cstdio>
#include <string>

class TemporaryFile {
public:
    // Creates the temporary beside `target`; ok() says whether it was made
    // (errno says why not).
    explicit TemporaryFile(const std::string& target);
    ~TemporaryFile();  // removes the temporary unless it was committed
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool ok() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    // The open file as a stdio stream for writing (made once; commit closes it).
    FILE* stream();

    enum class Existing { replace, keep };
    // Closes the file and renames it onto the target. What is there is
    // replaced (a link itself, never what it points to), or with keep the
    // target is left alone and commit fails with errno EEXIST. False (and
    // the temporary removed) when a write, the close or the rename failed.
    bool commit(Existing existing = Existing::replace);

private:
    std::string target_;
    std::string path_;
    int fd_ = -1;
    FILE* stream_ = nullptr;
};

// A private folder (mode 0700, made by mkdtemp) beside `target`, for
// temporaries written by another program: nobody else can plant a name in
// it. Removed with everything in it at the end.
class TemporaryFolder {
public:
    explicit TemporaryFolder(const std::string& target);
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// Renames `from` onto `to` unless `to` exists (a link included): false with
// errno EEXIST then. Atomic where the file system can (renameat2), else a
// hard link and the removal of `from`.
bool rename_without_replacing(const std::string& from, const std::string& to);
