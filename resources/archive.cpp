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

// Four signature bytes, then the entry count at 4 and the directory's offset at 8.
constexpr uint32_t header_size = 12;
// The member's offset at 0, its size at 4 and its name field at 8, filling the remaining 16 bytes.
constexpr uint32_t entry_size = 24;
constexpr uint32_t name_field_size = 16;

// Built byte by byte, so neither the host's byte order nor the alignment of p matters: 00 01 00 00
// gives 256.
uint32_t read_le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint8_t fold_case(uint8_t c) { return (c >= 'A' && c <= 'Z') ? uint8_t(c - 'A' + 'a') : c; }

// Compares a stored name field with a requested name, ignoring the case of
// A-Z and ending at the first NUL of either. A field without a NUL matches nothing.
bool name_matches(const uint8_t* field, const char* wanted)
{
    // This bounds the loop below, which has no limit of its own: it stops at the field's NUL at
    // the latest. The wanted name is not read past its end either, since its NUL differs from any
    // other byte in the field.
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

// Inode and device reveal another file, size and modification time a rewrite of the same one.
bool same_file_state(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_ino == b.st_ino && a.st_dev == b.st_dev;
}

}  // namespace

// Uses the same folding as name_matches, so names that differ only in the case of A-Z come out
// equal.
std::string archive_folded_name(std::string name)
{
    for (char& c : name)
        c = static_cast<char>(fold_case(static_cast<uint8_t>(c)));
    return name;
}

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
    // O_NONBLOCK was only for the open; it is cleared so that later reads behave normally.
    const int flags = ::fcntl(fd, F_GETFL);
    FILE* file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 &&
                         ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0
                     ? ::fdopen(fd, "rb")
                     : nullptr;
    // Until fdopen succeeds the descriptor has no other owner and must be closed here; afterwards
    // fclose closes it.
    if (!file) {
        ::close(fd);
        return nullptr;
    }
    // Either signature is accepted. The file is rewound so that the caller, who must close it,
    // reads from the header again.
    char header[header_size];
    if (std::fread(header, 1, header_size, file) != header_size ||
        (std::memcmp(header, "ZLV!", 4) != 0 && std::memcmp(header, "PWAD", 4) != 0) ||
        std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

const char* archive_problem_text(ArchiveProblem problem)
{
    switch (problem) {
    case archive_fine: return "archive read";
    case archive_missing: return "missing archive";
    case archive_unreadable: return "unreadable or not an archive of the show";
    case archive_directory_outside:
        return "damaged archive (its directory lies past the end of the file)";
    case archive_too_many_entries: return "archive with more than 65536 entries, not read";
    case archive_changed: return "damaged archive (it changed while being read)";
    case archive_out_of_memory: return "archive directory does not fit in memory";
    }
    return "unreadable archive";
}
static_assert(archive_max_entries == 65536, "the problem text names the bound");

ArchiveReader::~ArchiveReader()
{
    std::free(entries_);
    if (file_)
        std::fclose(file_);
}

// May be called again on the same reader: the previous directory and file are released first.
// After a failure count_ is 0, so lookups find nothing, though file_ may stay open until the next
// open or the destructor.
bool ArchiveReader::open(const char* path)
{
    std::free(entries_);
    entries_ = nullptr;
    if (file_)
        std::fclose(file_);
    file_ = nullptr;
    count_ = 0;
    auto fail = [&](ArchiveProblem p) {
        problem_ = p;
        count_ = 0;
        return false;
    };
    struct stat st;
    if (!path || ::stat(path, &st) != 0)
        return fail(errno == ENOENT || errno == ENOTDIR ? archive_missing : archive_unreadable);
    file_ = archive_open(path);
    // The state is taken from the opened file, not the path, and is what unchanged() compares with
    // later.
    if (!file_ || ::fstat(fileno(file_), &opened_) != 0)
        return fail(archive_unreadable);
    uint8_t header[header_size];
    // archive_open has just read these same bytes, so a short read here is reported as a change.
    if (std::fread(header, 1, header_size, file_) != header_size)
        return fail(archive_changed);
    count_ = read_le32(header + 4);
    const uint64_t offset = read_le32(header + 8);
    length_ = static_cast<long long>(opened_.st_size);
    // In 32 bits a count of 178956971 would wrap to 8 bytes and pass the check below; in 64 bits
    // it is 4294967304.
    const uint64_t bytes = uint64_t(count_) * entry_size;
    if (offset + bytes > uint64_t(length_))
        return fail(archive_directory_outside);
    if (count_ > archive_max_entries)
        return fail(archive_too_many_entries);
    // Must be set before unchanged() is called, which returns false for any other state.
    problem_ = archive_fine;
    if (count_ == 0)
        return true;
    entries_ = static_cast<uint8_t*>(std::malloc(bytes));
    if (!entries_)
        return fail(archive_out_of_memory);
    if (std::fseek(file_, long(offset), SEEK_SET) != 0 ||
        std::fread(entries_, 1, bytes, file_) != bytes || !unchanged())
        return fail(archive_changed);
    return true;
}

// A detected change sticks: further calls return false until the next successful open.
bool ArchiveReader::unchanged()
{
    struct stat now;
    if (problem_ == archive_fine &&
        (::fstat(fileno(file_), &now) != 0 || !same_file_state(now, opened_)))
        problem_ = archive_changed;
    return problem_ == archive_fine;
}

// An index out of range gives a value-initialised entry instead of reading past the directory.
ArchiveListEntry ArchiveReader::entry(uint32_t index) const
{
    ArchiveListEntry item{};
    if (index >= count_)
        return item;
    const uint8_t* e = entries_ + size_t(index) * entry_size;
    std::memcpy(item.name, e + 8, name_field_size);
    // The field may fill all 16 bytes without a NUL, so one is added; `terminated` records whether
    // the stored field had its own.
    item.name[name_field_size] = 0;
    item.terminated = std::memchr(e + 8, 0, name_field_size) != nullptr;
    item.offset = read_le32(e);
    item.size = read_le32(e + 4);
    // Added in 64 bits: offset 0xfffffff0 with size 0x20 would wrap to 0x10 and seem to lie inside
    // the file.
    item.in_file = uint64_t(item.offset) + item.size <= uint64_t(length_);
    return item;
}

// The first entry with the name decides. If its bytes lie outside the file the result is -1, even
// when a later duplicate would be readable.
long ArchiveReader::find(const char* member) const
{
    if (!member)
        return -1;
    for (uint32_t i = 0; i < count_; ++i) {
        const uint8_t* e = entries_ + size_t(i) * entry_size;
        if (name_matches(e + 8, member))
            return entry(i).in_file ? long(i) : -1;
    }
    return -1;
}

// Gives 0 both for a member that is not found and for an empty one.
uint32_t ArchiveReader::member_size(const char* member) const
{
    const long i = find(member);
    return i < 0 ? 0 : entry(uint32_t(i)).size;
}

// Returns 1 only when the whole member was read and the file was unchanged both before and after.
// On failure the destination may already hold some bytes. A member larger than capacity is
// refused, not cut short.
int ArchiveReader::read_entry(uint32_t index, uint8_t* destination, size_t capacity)
{
    const ArchiveListEntry e = entry(index);
    if (index >= count_ || !e.in_file || e.size > capacity || !destination || !unchanged())
        return 0;
    if (std::fseek(file_, long(e.offset), SEEK_SET) != 0 ||
        std::fread(destination, 1, e.size, file_) != e.size) {
        problem_ = archive_changed;  // the file was shorter than when it was opened
        return 0;
    }
    return unchanged() ? 1 : 0;
}

int ArchiveReader::read_member(const char* member, uint8_t* destination, size_t capacity)
{
    const long i = find(member);
    return i < 0 ? 0 : read_entry(uint32_t(i), destination, capacity);
}

// Opens the archive and reads its directory on every call; for several members, one ArchiveReader
// does that once.
uint32_t archive_member_size(const char* path, const char* member)
{
    ArchiveReader reader;
    return reader.open(path) ? reader.member_size(member) : 0;
}

int archive_read_member(const char* path, const char* member, uint8_t* destination, size_t capacity)
{
    ArchiveReader reader;
    return reader.open(path) ? reader.read_member(member, destination, capacity) : 0;
}

// Accepts a single path component: "a..b" passes, while "..", "a/b" and "a\b" do not.
bool archive_member_name_is_safe(const char* member)
{
    if (!member || member[0] == 0)
        return false;
    if (std::strcmp(member, ".") == 0 || std::strcmp(member, "..") == 0)
        return false;
    return std::strpbrk(member, "/\\") == nullptr;
}

namespace {

// Writes the bytes of entry `index` of the open archive into the file
// `member` inside `folder`, as archive_extract describes.
int extract_entry(ArchiveReader& reader, uint32_t index, const char* member, const char* folder)
{
    // An empty member counts as a failure and no file is made. The name is checked here because
    // archive_extract_entries passes on its caller's names unchecked.
    const uint32_t size = reader.entry(index).size;
    if (index >= reader.count() || size == 0 || !archive_member_name_is_safe(member))
        return 0;
    uint8_t* data = static_cast<uint8_t*>(std::malloc(size));
    if (!data)
        return 0;
    // The whole member is in memory before the folder is touched, so a damaged archive leaves no
    // file behind.
    if (!reader.read_entry(index, data, size)) {
        std::free(data);
        return 0;
    }
    // No folder, or an empty one, is the current directory.
    std::string target =
        folder && *folder ? std::string(folder) + "/" + member : std::string(member);
    // Only a regular file of that name is replaced: a symbolic link, a FIFO,
    // a folder or a device named like the member is left alone.
    struct stat st;
    // lstat looks at a link itself rather than at what it points to. If nothing has that name yet,
    // the call fails and extraction goes on.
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
    // For target "a.txt" and process 42 the first try is "a.txt.tmp42_0". O_EXCL makes the open
    // fail on a name already taken, and only that moves on to the next; any other error, such as a
    // missing folder, ends the search.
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
    // Stands for a write that returns 0, which sets no errno of its own.
    int write_errno = EIO;
    // A write may take fewer bytes than asked, so the rest is offered again from where it stopped.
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
    // Close can report a write error that was held back, so success needs both every byte written
    // and a clean close.
    if (::close(fd) != 0)
        write_errno = errno;
    else if (written == size)
        write_errno = 0;
    if (write_errno == 0 && ::rename(temp.c_str(), target.c_str()) == 0)
        return 1;
    if (write_errno == 0)
        write_errno = errno;
    ::unlink(temp.c_str());
    // Restored because the unlink may have overwritten the errno that tells the caller the reason.
    errno = write_errno;
    return 0;
}

}  // namespace

int archive_extract(const char* path, const char* member, const char* folder)
{
    if (!archive_member_name_is_safe(member))
        return 0;
    ArchiveReader reader;
    const long index = reader.open(path) ? reader.find(member) : -1;
    return index >= 0 ? extract_entry(reader, uint32_t(index), member, folder) : 0;
}

// Returns -1 if the archive does not open, count if all were written, otherwise the index in
// `wanted` of the first failure. Files written before that one stay in place.
long archive_extract_entries(const char* path, const ArchiveExtraction* wanted, size_t count,
                             const char* folder)
{
    ArchiveReader reader;
    if (!reader.open(path))
        return -1;
    for (size_t i = 0; i < count; ++i) {
        if (!extract_entry(reader, wanted[i].index, wanted[i].name, folder))
            return long(i);
    }
    return long(count);
}

// With a null visit it only returns the count. The entry passed to visit is a temporary, so a
// visitor must copy whatever it wants to keep.
long archive_list(const char* path, void (*visit)(const ArchiveListEntry& entry, void* context),
                  void* context)
{
    ArchiveReader reader;
    if (!reader.open(path))
        return -1;
    for (uint32_t i = 0; i < reader.count(); ++i)
        if (visit)
            visit(reader.entry(i), context);
    return long(reader.count());
}
