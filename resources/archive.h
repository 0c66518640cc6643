// Reader for the show's data archive: a 12-byte header (magic "ZLV!" or
// "PWAD", entry count, directory offset), the members' bytes, and a directory
// of 24-byte entries (data offset, data size, NUL-terminated name of at most
// 15 characters). All integers little-endian.
//
// Every operation opens the archive, reads what it needs and closes it again;
// nothing stays open between calls. Member names are looked up ignoring the
// case of A-Z; the first matching entry wins. A directory or member that would
// reach past the end of the file makes the lookup fail.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

inline constexpr const char* archive_path = "vestrel.y2k";

// Opens the archive read-only and checks its header. Returns the file
// positioned at offset 0, or null. Only a regular file is opened: a FIFO or
// a device is refused at once, without waiting in open.
FILE* archive_open(const char* path);

// The member's size in bytes, or 0 when the archive cannot be read or has no
// such member.
uint32_t archive_member_size(const char* path, const char* member);

// True when the archive has a member of that name (of any size, an empty
// one too) whose data lies inside the file.
bool archive_has_member(const char* path, const char* member);

// Copies the member's bytes into `destination`, which must hold at least
// archive_member_size bytes. Returns 1, or 0 on failure.
int archive_read_member(const char* path, const char* member, uint8_t* destination);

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

// One directory entry as stored, for listing.
struct ArchiveListEntry {
    char name[17];    // the name field up to its NUL (16 bytes when it has none)
    bool terminated;  // the name field holds a NUL; an entry without one matches no lookup
    uint32_t offset;
    uint32_t size;
    bool in_file;  // offset + size lies inside the file
};

// Calls `visit` for every directory entry in directory order. Returns the
// entry count, or -1 when the archive or its directory cannot be read.
long archive_list(const char* path, void (*visit)(const ArchiveListEntry& entry, void* context),
                  void* context);
