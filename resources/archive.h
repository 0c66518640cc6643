// Reader for the show's data archive: a 12-byte header (magic "ZLV!" or
// "PWAD", entry count, directory offset), the members' bytes, and a directory
// of 24-byte entries (data offset, data size, NUL-terminated name of at most
// 15 characters). All integers little-endian.
//
// An ArchiveReader reads the header and directory once from one open file
// and every member from that same file; the path-based operations each hold
// one for their own call. Member names are looked up ignoring the case of
// A-Z; the first matching entry wins. A directory or member that would reach
// past the end of the file makes the lookup fail.
#pragma once
#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

inline constexpr const char* archive_path = "vestrel.y2k";

// The most directory entries read (1.5 MiB of directory; the show's archive
// has 51): an archive claiming more is refused unread.
inline constexpr uint32_t archive_max_entries = 65536;

// Opens the archive read-only and checks its header. Returns the file
// positioned at offset 0, or null. Only a regular file is opened: a FIFO or
// a device is refused at once, without waiting in open.
FILE* archive_open(const char* path);

// Why an archive cannot be read.
enum ArchiveProblem {
    archive_fine,
    archive_missing,            // no file of that name
    archive_unreadable,         // not a regular file, unreadable, or not of the show's format
    archive_directory_outside,  // the directory reaches past the end of the file
    archive_too_many_entries,   // more than archive_max_entries
    archive_changed,            // the file changed while it was being read
    archive_out_of_memory,
};
// One line for the problem, such as "damaged archive (it changed while being read)".
const char* archive_problem_text(ArchiveProblem problem);

// One directory entry as stored, for listing.
struct ArchiveListEntry {
    char name[17];    // the name field up to its NUL (16 bytes when it has none)
    bool terminated;  // the name field holds a NUL; an entry without one matches no lookup
    uint32_t offset;
    uint32_t size;
    bool in_file;  // offset + size lies inside the file
};

// A member name with A-Z folded to a-z, as lookups compare names: the tools
// key their sets and maps of names by it so that they agree with find.
std::string archive_folded_name(std::string name);

// An archive opened once: its directory is read from the open file, and the
// members are read from the same file. Should the file change while it is
// held (its size or modification time differ from when the directory was
// read, or a read comes up short), it is damaged: that read and every later
// one fail, and problem() says archive_changed. A file replaced under its
// name (renamed over) does not affect the one held.
class ArchiveReader {
public:
    ArchiveReader() = default;
    ~ArchiveReader();
    ArchiveReader(const ArchiveReader&) = delete;
    ArchiveReader& operator=(const ArchiveReader&) = delete;

    // Opens the archive and reads its directory. False with problem() set.
    bool open(const char* path);
    ArchiveProblem problem() const { return problem_; }

    uint32_t count() const { return count_; }
    ArchiveListEntry entry(uint32_t index) const;
    // The index of the first entry named `member` whose data lies inside the
    // file, or -1.
    long find(const char* member) const;
    // The member's size in bytes, or 0 when there is no such member.
    uint32_t member_size(const char* member) const;
    // Copies entry `index`'s bytes into `destination` when they fit in
    // `capacity` bytes. Returns 1, or 0 (nothing copied beyond capacity).
    int read_entry(uint32_t index, uint8_t* destination, size_t capacity);
    int read_member(const char* member, uint8_t* destination, size_t capacity);

private:
    bool unchanged();

    FILE* file_ = nullptr;
    uint8_t* entries_ = nullptr;
    uint32_t count_ = 0;
    long long length_ = 0;
    struct stat opened_ {};
    ArchiveProblem problem_ = archive_unreadable;
};

// The member's size in bytes, or 0 when the archive cannot be read or has no
// such member.
uint32_t archive_member_size(const char* path, const char* member);

// Copies the member's bytes into `destination`, which holds `capacity` bytes.
// Returns 1, or 0 on failure, also when the member has grown past `capacity`
// since its size was asked (nothing is copied then).
int archive_read_member(const char* path, const char* member, uint8_t* destination,
                        size_t capacity);

// Writes the member into the file of the same name inside `folder` (the
// current directory when null or empty), replacing a regular file of that name:
// a new file is written in the folder and renamed over the name, so the old
// file (which may be a hard link to one elsewhere) is never written through.
// Anything else of that name (a symbolic link, a FIFO, a folder) is left
// alone and the extraction fails. Returns 1, or 0 on failure (errno then
// says why the file could not be written).
// A member of size 0 cannot be extracted, and names that could leave the
// folder ('/', '\\', "..", empty) are refused; in both cases no file is created.
int archive_extract(const char* path, const char* member, const char* folder = nullptr);

// Several entries extracted with one open of the archive and one read of
// its directory, each by its index in the directory (as archive_list counts
// them) into the file `name` inside `folder`, as archive_extract writes it.
// Returns how many were written: count, or the index in `wanted` of the one
// that failed (errno says why, as for archive_extract; an index past the
// directory or whose data reaches past the end fails too); -1 when the
// archive cannot be read.
struct ArchiveExtraction {
    uint32_t index;
    const char* name;
};
long archive_extract_entries(const char* path, const ArchiveExtraction* wanted, size_t count,
                             const char* folder);

// True when `member` names a file directly inside the target folder.
bool archive_member_name_is_safe(const char* member);

// Calls `visit` for every directory entry in directory order. Returns the
// entry count, or -1 when the archive or its directory cannot be read.
long archive_list(const char* path, void (*visit)(const ArchiveListEntry& entry, void* context),
                  void* context);
