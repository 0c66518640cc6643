// Writes archives of the show's format: a 12-byte header ("ZLV!", entry
// count, directory offset), the members' bytes, then the directory of
// 24-byte entries (offset, size, NUL-terminated name of at most 15 chars).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ArchiveMember {
    std::string name;
    std::vector<uint8_t> data;
};

// Builds the archive's bytes. Names longer than 15 characters, empty, or
// duplicated (ignoring letter case) are refused: returns false and says why.
bool archive_build(const std::vector<ArchiveMember>& members, std::vector<uint8_t>& out,
                   std::string& error);
// Builds and writes the archive to `path` (through a temporary file that is
// renamed into place, so a failed write leaves no half archive).
bool archive_write(const std::string& path, const std::vector<ArchiveMember>& members,
                   std::string& error);
