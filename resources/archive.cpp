// Resource archive reader (format in archive.h).
#include "resources/archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr uint32_t header_size = 12;
constexpr uint32_t entry_size = 24;
constexpr uint32_t name_field_size = 16;

uint32_t read_le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint8_t fold_case(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c - 'A' + 'a') : c; }

// Compares a stored name field with a requested name, ignoring the case of
// A-Z and ending at the first NUL of either. A field without a NUL matches nothing.
bool name_matches(const uint8_t* field, const char* wanted)
{
    if (std::memchr(field, 0, name_field_size) == nullptr)
        return false;
    const auto* w = reinterpret_cast<const uint8_t*>(wanted);
    for (uint32_t i = 0;; ++i) {
        if (fold_case(field[i]) != fold_case(w[i]))
            return false;
        if (field[i] == 0)
            return true;
    }
}

// The length of the open file, or -1.
long long file_length(FILE* file)
{
    struct stat st;
    if (fstat(fileno(file), &st) != 0)
        return -1;
    return static_cast<long long>(st.st_size);
}

// An open archive with its directory read into memory; closes and frees on
// destruction so every failure path releases both.
struct Directory {
    FILE* file = nullptr;
    uint8_t* entries = nullptr;
    uint32_t count = 0;
    long long length = 0;

    ~Directory()
    {
        std::free(entries);
        if (file)
            std::fclose(file);
    }

    // Opens the archive and reads the whole directory, checking that it lies
    // inside the file before allocating it.
    bool load(const char* path)
    {
        file = archive_open(path);
        if (!file)
            return false;
        uint8_t header[header_size];
        if (std::fread(header, 1, header_size, file) != header_size)
            return false;
        count = read_le32(header + 4);
        const uint64_t offset = read_le32(header + 8);
        length = file_length(file);
        if (length < 0)
            return false;
        const uint64_t bytes = uint64_t(count) * entry_size;
        if (offset + bytes > uint64_t(length))
            return false;
        if (count == 0)
            return true;
        entries = static_cast<uint8_t*>(std::malloc(bytes));
        if (!entries)
            return false;
        if (std::fseek(file, long(offset), SEEK_SET) != 0)
            return false;
        return std::fread(entries, 1, bytes, file) == bytes;
    }

    const uint8_t* entry(uint32_t i) const { return entries + size_t(i) * entry_size; }

    bool inside(const uint8_t* e) const
    {
        return uint64_t(read_le32(e)) + read_le32(e + 4) <= uint64_t(length);
    }

    // The first entry whose name matches, or null. A match whose data reaches
    // past the end of the file fails the lookup.
    const uint8_t* find(const char* member) const
    {
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = entry(i);
            if (name_matches(e + 8, member))
                return inside(e) ? e : nullptr;
        }
        return nullptr;
    }
};

}  // namespace

FILE* archive_open(const char* path)
{
    // Only a regular file is an archive: opening a FIFO would wait for a
    // writer, and a device may never end. The open does not wait, and the
    // file opened is checked again.
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    const int flags = ::fcntl(fd, F_GETFL);
    FILE* file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 &&
                         ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0
                     ? ::fdopen(fd, "rb")
                     : nullptr;
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    char header[header_size];
    if (std::fread(header, 1, header_size, file) != header_size ||
        (std::memcmp(header, "ZLV!", 4) != 0 && std::memcmp(header, "PWAD", 4) != 0) ||
        std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

uint32_t archive_member_size(const char* path, const char* member)
{
    Directory dir;
    if (!member || !dir.load(path))
        return 0;
    const uint8_t* e = dir.find(member);
    return e ? read_le32(e + 4) : 0;
}

bool archive_has_member(const char* path, const char* member)
{
    Directory dir;
    return member && dir.load(path) && dir.find(member) != nullptr;
}

int archive_read_member(const char* path, const char* member, uint8_t* destination)
{
    Directory dir;
    if (!member || !dir.load(path))
        return 0;
    const uint8_t* e = dir.find(member);
    if (!e)
        return 0;
    const uint32_t size = read_le32(e + 4);
    if (std::fseek(dir.file, long(read_le32(e)), SEEK_SET) != 0)
        return 0;
    return std::fread(destination, 1, size, dir.file) == size ? 1 : 0;
}

bool archive_member_name_is_safe(const char* member)
{
    if (!member || member[0] == 0)
        return false;
    if (std::strcmp(member, ".") == 0 || std::strcmp(member, "..") == 0)
        return false;
    return std::strpbrk(member, "/\\") == nullptr;
}

namespace {

// Writes the bytes of directory entry `e` of the open archive into the file
// `member` inside `folder`, as archive_extract describes.
int extract_entry(const Directory& dir, const uint8_t* e, const char* member, const char* folder)
{
    const uint32_t size = read_le32(e + 4);
    if (size == 0 || !archive_member_name_is_safe(member))
        return 0;
    uint8_t* data = static_cast<uint8_t*>(std::malloc(size));
    if (!data)
        return 0;
    if (std::fseek(dir.file, long(read_le32(e)), SEEK_SET) != 0 ||
        std::fread(data, 1, size, dir.file) != size) {
        std::free(data);
        return 0;
    }
    // No folder, or an empty one, is the current directory.
    std::string target =
        folder && *folder ? std::string(folder) + "/" + member : std::string(member);
    // Only a regular file of that name is replaced: a symbolic link, a FIFO,
    // a folder or a device named like the member is left alone.
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        std::free(data);
        errno = S_ISLNK(st.st_mode) ? ELOOP : S_ISDIR(st.st_mode) ? EISDIR : EEXIST;
        return 0;
    }
    // The bytes go into a new file in the folder, renamed over the name once
    // complete: the file replaced is never written through (a hard link to
    // a file outside the folder keeps that file as it was), and a failed
    // write leaves it untouched.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = target + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        std::free(data);
        return 0;
    }
    uint32_t written = 0;
    int write_errno = EIO;
    while (written < size) {
        const ssize_t n = ::write(fd, data + written, size - written);
        if (n <= 0) {
            if (n < 0)
                write_errno = errno;
            break;
        }
        written += uint32_t(n);
    }
    std::free(data);
    if (::close(fd) != 0)
        write_errno = errno;
    else if (written == size)
        write_errno = 0;
    if (write_errno == 0 && ::rename(temp.c_str(), target.c_str()) == 0)
        return 1;
    if (write_errno == 0)
        write_errno = errno;
    ::unlink(temp.c_str());
    errno = write_errno;
    return 0;
}

}  // namespace

int archive_extract(const char* path, const char* member, const char* folder)
{
    if (!archive_member_name_is_safe(member))
        return 0;
    Directory dir;
    if (!dir.load(path))
        return 0;
    const uint8_t* e = dir.find(member);
    return e ? extract_entry(dir, e, member, folder) : 0;
}

long archive_extract_entries(const char* path, const ArchiveExtraction* wanted, size_t count,
                             const char* folder)
{
    Directory dir;
    if (!dir.load(path))
        return -1;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t index = wanted[i].index;
        if (index >= dir.count || !dir.inside(dir.entry(index)) ||
            !extract_entry(dir, dir.entry(index), wanted[i].name, folder))
            return long(i);
    }
    return long(count);
}

long archive_list(const char* path, void (*visit)(const ArchiveListEntry& entry, void* context),
                  void* context)
{
    Directory dir;
    if (!dir.load(path))
        return -1;
    for (uint32_t i = 0; i < dir.count; ++i) {
        const uint8_t* e = dir.entry(i);
        ArchiveListEntry item{};
        std::memcpy(item.name, e + 8, name_field_size);
        item.name[name_field_size] = 0;
        item.terminated = std::memchr(e + 8, 0, name_field_size) != nullptr;
        item.offset = read_le32(e);
        item.size = read_le32(e + 4);
        item.in_file = dir.inside(e);
        if (visit)
            visit(item, context);
    }
    return long(dir.count);
}
