/*
 * Creates uniquely named files and folders beside a target, and moves a finished file onto that
 * target. A TemporaryFile opens its descriptor in the constructor, may wrap it in a stdio stream,
 * and ends either in commit, which closes and renames it, or in the destructor, which closes and
 * unlinks it. A non-empty path_ means there is still something on disk to remove, so it is cleared
 * as soon as that stops being true. Failures are reported through errno, which commit therefore
 * preserves across its own clean-up.
 */
#include "tools/temporary_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace {

// Eight hex digits that another process cannot foresee, so a name cannot be
// taken ahead of us (O_EXCL refuses it anyway; this keeps retries few).
std::string unique_suffix()
{
    static uint32_t counter = 0;
    uint32_t random = 0;
    // GRND_NONBLOCK makes the call fail rather than wait for the kernel's random pool; the clock,
    // scrambled by the multiplication, then stands in.
    if (getrandom(&random, sizeof random, GRND_NONBLOCK) != sizeof random)
        random = static_cast<uint32_t>(
            static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) *
            2654435761u);
    char text[32];
    // The process id separates concurrent processes and the counter separates calls within one,
    // even if the random parts match.
    std::snprintf(text, sizeof text, ".%d-%u-%08x", static_cast<int>(::getpid()), counter++,
                  random);
    return text;
}

constexpr int attempts = 100;

}  // namespace

TemporaryFile::TemporaryFile(const std::string& target) : target_(target)
{
    for (int attempt = 0; attempt < attempts && fd_ < 0; ++attempt) {
        path_ = target + unique_suffix() + ".part";
        fd_ = ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        // Only a name already taken is worth another suffix; an error such as a missing folder
        // would repeat each time.
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
    // Without this the destructor would unlink a name that this object did not create.
    if (fd_ < 0)
        path_.clear();
}

TemporaryFile::~TemporaryFile()
{
    // Closing the stream also closes the descriptor beneath it, so only one of the two may be
    // closed.
    if (stream_)
        std::fclose(stream_);
    else if (fd_ >= 0)
        ::close(fd_);
    if (!path_.empty())
        ::unlink(path_.c_str());
}

FILE* TemporaryFile::stream()
{
    if (!stream_ && fd_ >= 0)
        stream_ = ::fdopen(fd_, "wb");
    return stream_;
}

bool TemporaryFile::commit(Existing existing)
{
    if (fd_ < 0)
        return false;
    bool closed = false;
    if (stream_) {
        // ferror remembers a write that failed earlier, even when this last flush succeeds.
        const bool clean = std::fflush(stream_) == 0 && !std::ferror(stream_);
        // fclose stands first so that the stream is closed even when clean is false.
        closed = std::fclose(stream_) == 0 && clean;
        stream_ = nullptr;
    } else {
        closed = ::close(fd_) == 0;
    }
    fd_ = -1;
    const int close_errno = errno;
    bool placed = false;
    if (closed) {
        placed = existing == Existing::replace ? std::rename(path_.c_str(), target_.c_str()) == 0
                                               : rename_without_replacing(path_, target_);
    }
    if (placed) {
        path_.clear();
        return true;
    }
    // The unlink below can overwrite errno, so the cause is picked out first: the rename's if the
    // close succeeded, otherwise the one saved after closing.
    const int why = closed ? errno : close_errno;
    ::unlink(path_.c_str());
    path_.clear();
    errno = why;
    return false;
}

bool rename_without_replacing(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // EEXIST and other real failures go straight to the caller; only a missing call or an
    // unsupported flag leads to the link.
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system without the flag: a new hard link is never made over
    // an existing name either.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    ::unlink(from.c_str());
    return true;
}

TemporaryFolder::TemporaryFolder(const std::string& target)
{
    for (int attempt = 0; attempt < attempts && path_.empty(); ++attempt) {
        std::string name = target + unique_suffix() + ".XXXXXX";
        // mkdtemp writes the chosen letters over the X's in name itself, so name is the real path
        // afterwards.
        if (::mkdtemp(name.data()))
            path_ = name;
        else if (errno != EEXIST)
            break;
    }
}

TemporaryFolder::~TemporaryFolder()
{
    if (path_.empty())
        return;
    // Only files are made in it; anything else stays, and so does the folder.
    if (DIR* dir = ::opendir(path_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                ::unlink((path_ + "/" + name).c_str());
        }
        ::closedir(dir);
    }
    ::rmdir(path_.c_str());
}
