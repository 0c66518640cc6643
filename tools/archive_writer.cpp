// Archive writer: header, members' bytes in the given order, then the directory.
#include "tools/archive_writer.h"

#include "resources/archive.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t header_size = 12;
constexpr size_t entry_size = 24;
constexpr size_t max_name_length = 15;

void put_le32(std::vector<uint8_t>& out, size_t at, uint32_t v)
{
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
    out[at + 2] = uint8_t(v >> 16);
    out[at + 3] = uint8_t(v >> 24);
}

std::string folded(const std::string& name)
{
    std::string s = name;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

bool write_all(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

}  // namespace

bool archive_build(const std::vector<ArchiveMember>& members, std::vector<uint8_t>& out,
                   std::string& error)
{
    if (members.size() > archive_max_entries) {
        error = std::to_string(members.size()) + " members: the reader takes at most " +
                std::to_string(archive_max_entries);
        return false;
    }
    uint64_t data_bytes = 0;
    for (size_t i = 0; i < members.size(); ++i) {
        const std::string& name = members[i].name;
        if (name.empty()) {
            error = "member " + std::to_string(i + 1) + " has an empty name";
            return false;
        }
        if (name.size() > max_name_length) {
            error = "member name \"" + name + "\" is longer than 15 characters";
            return false;
        }
        if (name.find('\0') != std::string::npos) {
            error = "member name \"" + std::string(name.c_str()) + "...\" contains a NUL byte";
            return false;
        }
        for (size_t j = 0; j < i; ++j) {
            if (folded(members[j].name) == folded(name)) {
                error = "member name \"" + name + "\" is a duplicate of \"" + members[j].name +
                        "\" (names ignore letter case)";
                return false;
            }
        }
        data_bytes += members[i].data.size();
    }
    const uint64_t total = header_size + data_bytes + uint64_t(members.size()) * entry_size;
    if (total > 0xFFFFFFFFull) {
        error = "archive would exceed 4 GiB, beyond its 32-bit offsets";
        return false;
    }

    out.assign(size_t(total), 0);
    std::memcpy(out.data(), "ZLV!", 4);
    const uint32_t directory = uint32_t(header_size + data_bytes);
    put_le32(out, 4, uint32_t(members.size()));
    put_le32(out, 8, directory);
    size_t at = header_size;
    for (size_t i = 0; i < members.size(); ++i) {
        const ArchiveMember& m = members[i];
        if (!m.data.empty())
            std::memcpy(out.data() + at, m.data.data(), m.data.size());
        const size_t e = directory + i * entry_size;
        put_le32(out, e, uint32_t(at));
        put_le32(out, e + 4, uint32_t(m.data.size()));
        std::memcpy(out.data() + e + 8, m.name.data(), m.name.size());  // rest of the field stays 0
        at += m.data.size();
    }
    error.clear();
    return true;
}

bool archive_write(const std::string& path, const std::vector<ArchiveMember>& members,
                   std::string& error)
{
    std::vector<uint8_t> bytes;
    if (!archive_build(members, bytes, error))
        return false;

    // A unique temporary beside the target, renamed into place once complete.
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        error = "cannot create " + temp + ": " + std::strerror(errno);
        return false;
    }
    const bool written = write_all(fd, bytes.data(), bytes.size());
    const int write_errno = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temp.c_str());
        error = "cannot write " + temp + ": " + std::strerror(written ? errno : write_errno);
        return false;
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0) {
        error = "cannot rename " + temp + " to " + path + ": " + std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    error.clear();
    return true;
}
