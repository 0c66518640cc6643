// Archive writer: header, members' bytes in the given order, then the directory.
#include "tools/archive_writer.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "resources/archive.h"
#include "tools/temporary_file.h"

namespace {

constexpr size_t header_size = 12;
// 4 bytes of offset, 4 of size and a 16-byte name field; max_name_length is one less than the
// field, which keeps a NUL after the longest name.
constexpr size_t entry_size = 24;
constexpr size_t max_name_length = 15;

void put_le32(uint8_t* out, uint32_t v)
{
    out[0] = uint8_t(v);
    out[1] = uint8_t(v >> 8);
    out[2] = uint8_t(v >> 16);
    out[3] = uint8_t(v >> 24);
}

// Only the bytes A to Z change, whatever the locale, so names that differ in the case of accented
// letters stay distinct.
std::string folded(const std::string& name)
{
    std::string s = name;
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return s;
}

// Summed in 64 bits so that archive_check_plan can see a total beyond 32 bits. header_bytes and
// directory_bytes cut their values to 32 bits and rely on that check having passed.
uint64_t data_bytes(const std::vector<ArchivePlanEntry>& plan)
{
    uint64_t total = 0;
    for (const ArchivePlanEntry& e : plan)
        total += e.size;
    return total;
}

// The header, and the directory for members laid out one after another
// from the end of the header, in plan order.
std::vector<uint8_t> header_bytes(const std::vector<ArchivePlanEntry>& plan)
{
    std::vector<uint8_t> out(header_size);
    std::memcpy(out.data(), "ZLV!", 4);
    put_le32(out.data() + 4, uint32_t(plan.size()));
    put_le32(out.data() + 8, uint32_t(header_size + data_bytes(plan)));
    return out;
}

// Each offset is the end of the member before. Sizes 100 and 50 give offsets 12 and 112, and the
// directory itself starts at 162, the value header_bytes stores.
std::vector<uint8_t> directory_bytes(const std::vector<ArchivePlanEntry>& plan)
{
    std::vector<uint8_t> out(plan.size() * entry_size, 0);
    uint64_t at = header_size;
    for (size_t i = 0; i < plan.size(); ++i) {
        uint8_t* e = out.data() + i * entry_size;
        put_le32(e, uint32_t(at));
        put_le32(e + 4, uint32_t(plan[i].size));
        // Relies on the checked length of at most 15: a longer name would lose its terminator or
        // run past its entry.
        std::memcpy(e + 8, plan[i].name.data(), plan[i].name.size());  // the rest stays 0
        at += plan[i].size;
    }
    return out;
}

std::vector<ArchivePlanEntry> plan_of(const std::vector<ArchiveMember>& members)
{
    std::vector<ArchivePlanEntry> plan;
    for (const ArchiveMember& m : members)
        plan.push_back({m.name, m.data.size()});
    return plan;
}

}  // namespace

// Advances by what each write accepted and repeats an interrupted one. A size of 0 succeeds
// without calling write, so an empty member needs no special case.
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

bool archive_check_plan(const std::vector<ArchivePlanEntry>& plan, std::string& error)
{
    if (plan.size() > archive_max_entries) {
        error = std::to_string(plan.size()) + " members: the reader takes at most " +
                std::to_string(archive_max_entries);
        return false;
    }
    // Names are compared folded, through a sorted copy: a few thousand
    // members cost no more than sorting them.
    std::vector<std::pair<std::string, size_t>> by_name;
    for (size_t i = 0; i < plan.size(); ++i) {
        const std::string& name = plan[i].name;
        if (name.empty()) {
            error = "member " + std::to_string(i + 1) + " has an empty name";
            return false;
        }
        if (name.size() > max_name_length) {
            error = "member name \"" + name + "\" is longer than 15 characters";
            return false;
        }
        // A stored name ends at its first NUL, so the rest would be lost to a reader. The message
        // cuts the name there too, through c_str().
        if (name.find('\0') != std::string::npos) {
            error = "member name \"" + std::string(name.c_str()) + "...\" contains a NUL byte";
            return false;
        }
        by_name.emplace_back(folded(name), i);
    }
    // Sorting by folded name and then index puts equal names side by side, the earlier member
    // first: `B`, `a`, `b` becomes (a,1), (b,0), (b,2), and `b` is reported as a duplicate of `B`.
    std::sort(by_name.begin(), by_name.end());
    for (size_t k = 1; k < by_name.size(); ++k) {
        if (by_name[k].first == by_name[k - 1].first) {
            const std::string& first = plan[by_name[k - 1].second].name;
            error = "member name \"" + plan[by_name[k].second].name + "\" is a duplicate of \"" +
                    first + "\" (names ignore letter case)";
            return false;
        }
    }
    // Counts the directory too, so the end of the file fits 32 bits as well as each offset.
    const uint64_t total = header_size + data_bytes(plan) + uint64_t(plan.size()) * entry_size;
    if (total > 0xFFFFFFFFull) {
        error = "archive would exceed 4 GiB, beyond its 32-bit offsets";
        return false;
    }
    error.clear();
    return true;
}

bool archive_build(const std::vector<ArchiveMember>& members, std::vector<uint8_t>& out,
                   std::string& error)
{
    const std::vector<ArchivePlanEntry> plan = plan_of(members);
    if (!archive_check_plan(plan, error))
        return false;
    // `out` is replaced only once the plan has passed; a refusal leaves it as it was.
    out = header_bytes(plan);
    for (const ArchiveMember& m : members)
        out.insert(out.end(), m.data.begin(), m.data.end());
    const std::vector<uint8_t> directory = directory_bytes(plan);
    out.insert(out.end(), directory.begin(), directory.end());
    return true;
}

ArchiveWriteResult archive_write_streamed(const std::string& path,
                                          const std::vector<ArchivePlanEntry>& plan,
                                          const ArchiveFill& fill, std::string& error)
{
    // Comes before the temporary file, so a refused plan creates nothing on disk.
    if (!archive_check_plan(plan, error))
        return ArchiveWriteResult::refused;
    TemporaryFile temp(path);
    if (!temp.ok()) {
        error = "cannot create a temporary file beside " + path + ": " + std::strerror(errno);
        return ArchiveWriteResult::write_failed;
    }
    // Reads errno, so it has to be called right after the write that failed.
    const auto write_failed = [&] {
        error = "cannot write " + temp.path() + ": " + std::strerror(errno);
        return ArchiveWriteResult::write_failed;
    };
    const std::vector<uint8_t> header = header_bytes(plan);
    if (!write_all(temp.fd(), header.data(), header.size()))
        return write_failed();
    // The directory is computed from the plan and nothing here counts what `fill` wrote, so a
    // wrong byte count would shift whatever follows away from its recorded offset.
    for (size_t i = 0; i < plan.size(); ++i) {
        if (!fill(i, temp.fd(), error))
            return ArchiveWriteResult::fill_failed;
    }
    const std::vector<uint8_t> directory = directory_bytes(plan);
    if (!write_all(temp.fd(), directory.data(), directory.size()))
        return write_failed();
    const std::string temp_path = temp.path();
    if (!temp.commit()) {
        error = "cannot write " + path + " (through " + temp_path + "): " + std::strerror(errno);
        return ArchiveWriteResult::write_failed;
    }
    error.clear();
    return ArchiveWriteResult::ok;
}

bool archive_write(const std::string& path, const std::vector<ArchiveMember>& members,
                   std::string& error)
{
    // plan_of keeps the order of `members`, so the plan index selects the matching data.
    const auto fill = [&](size_t index, int fd, std::string& why) {
        const std::vector<uint8_t>& data = members[index].data;
        if (write_all(fd, data.data(), data.size()))
            return true;
        why = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    };
    // A refusal, a failed fill and a failed write all become false; only `error` tells them apart.
    return archive_write_streamed(path, plan_of(members), fill, error) == ArchiveWriteResult::ok;
}
