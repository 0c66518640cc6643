// Writes archives of the show's format: a 12-byte header ("ZLV!", entry
// count, directory offset), the members' bytes, then the directory of
// 24-byte entries (offset, size, NUL-terminated name of at most 15 chars).
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ArchiveMember {
    std::string name;
    std::vector<uint8_t> data;
};

// A member as the streamed writer sees it: its name and size, known before
// any byte of it is read.
struct ArchivePlanEntry {
    std::string name;
    uint64_t size = 0;
};

// Checks what an archive of these members would be: names of 1 to 15
// characters without NUL, unique ignoring letter case, and a whole archive
// within 4 GiB (its offsets are 32-bit). False with `error` saying why.
bool archive_check_plan(const std::vector<ArchivePlanEntry>& plan, std::string& error);

// Builds the archive's bytes in memory (small archives: tests, the data
// generator). Refused as archive_check_plan refuses.
bool archive_build(const std::vector<ArchiveMember>& members, std::vector<uint8_t>& out,
                   std::string& error);

// Writes member `index` of the plan into the open file `fd`: exactly the
// planned size, or false with `error` set.
using ArchiveFill = std::function<bool(size_t index, int fd, std::string& error)>;

enum class ArchiveWriteResult { ok, refused, fill_failed, write_failed };

// Writes the archive to `path` member by member, as `fill` gives them, so
// no member is ever held whole: the plan is checked first (refused), then
// the header, the members and the directory go into a new temporary file
// beside `path` that is renamed into place once complete, so a failed write
// leaves no half archive (fill_failed, write_failed).
ArchiveWriteResult archive_write_streamed(const std::string& path,
                                          const std::vector<ArchivePlanEntry>& plan,
                                          const ArchiveFill& fill, std::string& error);

// The members from memory, through archive_write_streamed.
bool archive_write(const std::string& path, const std::vector<ArchiveMember>& members,
                   std::string& error);

// Writes `size` bytes to `fd`, retrying short writes; false on an error.
bool write_all(int fd, const uint8_t* data, size_t size);
