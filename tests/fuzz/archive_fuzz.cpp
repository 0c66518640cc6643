// Fuzzes the archive reader with picture loading: the input is a whole
// archive. Its directory is listed, the first entries are looked up and read
// as the tools do, and the show's fifty pictures are loaded from it, each
// decoded into the scratch buffer and packed into its picture buffer.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "resources/archive.h"
#include "resources/pictures.h"

namespace {

int archive_fd = -1;
std::string archive;  // a path naming the in-memory file

// The first entries only: each lookup walks the directory again.
constexpr int entries_looked_up = 64;

struct Visit {
    int seen = 0;
    std::vector<uint8_t> bytes;
};

void visit(const ArchiveListEntry& e, void* context)
{
    auto* v = static_cast<Visit*>(context);
    archive_member_name_is_safe(e.name);
    if (v->seen++ >= entries_looked_up || !e.terminated)
        return;
    const uint32_t size = archive_member_size(archive.c_str(), e.name);
    if (size == 0 || size > picture_member_limit)
        return;
    v->bytes.resize(size);
    archive_read_member(archive.c_str(), e.name, v->bytes.data(), v->bytes.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The archive is a regular file in memory, opened by its /proc path as
    // the reader opens any archive; the progress words go nowhere.
    archive_fd = memfd_create("fuzz_archive", MFD_CLOEXEC);
    if (archive_fd < 0) {
        std::perror("memfd_create");
        return 1;
    }
    archive = "/proc/self/fd/" + std::to_string(archive_fd);
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0)
        dup2(null, STDOUT_FILENO);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (ftruncate(archive_fd, 0) != 0 || pwrite(archive_fd, data, size, 0) != ssize_t(size))
        return 0;
    Visit v;
    archive_list(archive.c_str(), visit, &v);
    load_pictures(archive.c_str());
    return 0;
}
