#include <cstdio>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "kits/sound/module.h"
#include "kits/sound/ogg_samples.h"

namespace sound {

int read_module_file(const char* path, std::vector<uint8_t>& bytes, std::string& detail)
{
    bytes.clear();
    detail.clear();
    if (!path)
        return error_module_not_found;
    // Only a regular file is read: opening a FIFO would wait for a writer,
    // and a device such as /dev/zero never ends. The open does not wait, and
    // the file opened is checked again.
    struct stat st {};
    if (::stat(path, &st) != 0)
        return error_module_not_found;
    const int fd = S_ISREG(st.st_mode) ? ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC) : -1;
    const bool regular =
        fd >= 0 ? ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) : S_ISREG(st.st_mode);
    if (!regular)
        detail = "not a regular file";
    if (fd < 0 || !regular) {
        if (fd >= 0)
            ::close(fd);
        return error_module_not_found;
    }
    bool too_large = uint64_t(st.st_size) > max_module_bytes;  // then not read at all
    std::FILE* f = too_large ? nullptr : ::fdopen(fd, "rb");
    if (!f) {
        ::close(fd);
        if (too_large)
            detail = "file larger than 256 MiB";
        return too_large ? error_bad_module : error_module_not_found;
    }
    bool read_ok = true;
    try {
        bytes.reserve(size_t(st.st_size));
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            if (bytes.size() + n > max_module_bytes) {  // it grew while being read
                too_large = true;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        if (std::ferror(f))
            read_ok = false;
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        bytes.clear();
        return error_out_of_memory;
    }
    std::fclose(f);
    if (!read_ok) {  // a read error
        detail = "it cannot be read";
        bytes.clear();
        return error_module_not_found;
    }
    if (too_large) {
        detail = "file larger than 256 MiB";
        bytes.clear();
        return error_bad_module;
    }
    return error_none;
}

Module* read_module(const char* path, int& error, std::string& detail)
{
    auto fail = [&](Error code) -> Module* {
        error = code;
        return nullptr;
    };
    std::vector<uint8_t> bytes;
    const int read_error = read_module_file(path, bytes, detail);
    if (read_error != error_none)
        return fail(Error(read_error));
    if (!looks_like_xm(bytes.data(), bytes.size()))
        return fail(error_not_xm);

    Module* module = new (std::nothrow) Module;
    if (!module)
        return fail(error_out_of_memory);
    std::string why;
    if (!scan_sync_commands(bytes.data(), bytes.size(), module->scan, why)) {
        delete module;
        detail = why;
        return fail(error_bad_module);
    }
    // The player's memory loader would play compressed samples as sound.
    if (!decode_ogg_samples(bytes, module->scan.compressed, why)) {
        delete module;
        detail = why;
        return fail(error_bad_module);
    }
    // The player would play each W as an arpeggio of its parameter (the
    // patterns keep their places in the rebuilt module).
    blank_sync_commands(module->scan, bytes.data());
    module->context = xmp_create_context();
    if (!module->context) {
        delete module;
        return fail(error_out_of_memory);
    }
    const int loaded =
        xmp_load_module_from_memory(module->context, bytes.data(), static_cast<long>(bytes.size()));
    if (loaded != 0) {
        xmp_free_context(module->context);
        delete module;
        detail = "the player refused it";
        return fail(loaded == -XMP_ERROR_FORMAT   ? error_not_xm
                    : loaded == -XMP_ERROR_SYSTEM ? error_out_of_memory
                                                  : error_bad_module);
    }
    return module;
}

void release_module(Module* module)
{
    xmp_release_module(module->context);
    xmp_free_context(module->context);
    delete module;
}

}  // namespace sound
