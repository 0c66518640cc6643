#include <cstdio>
#include <new>
#include <vector>

#include "kits/sound/module.h"

namespace sound {

namespace {
constexpr size_t max_module_bytes = 256u << 20;
}

Module* read_module(const char* path, int& error, std::string& detail)
{
    auto fail = [&](Error code) -> Module* {
        error = code;
        return nullptr;
    };
    if (!path) return fail(error_module_not_found);
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return fail(error_module_not_found);
    std::vector<uint8_t> bytes;
    bool read_ok = true;
    bool too_large = false;
    try {
        uint8_t chunk[65536];
        size_t n;
        while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
            if (bytes.size() + n > max_module_bytes) {
                too_large = true;
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        if (std::ferror(f)) read_ok = false;
    } catch (const std::bad_alloc&) {
        std::fclose(f);
        return fail(error_out_of_memory);
    }
    std::fclose(f);
    if (!read_ok) {   // a directory, or a read error
        detail = "module file unreadable";
        return fail(error_module_not_found);
    }
    if (too_large) {
        detail = "module file larger than 256 MiB";
        return fail(error_bad_module);
    }
    if (!looks_like_xm(bytes.data(), bytes.size())) return fail(error_not_xm);

    Module* module = new (std::nothrow) Module;
    if (!module) return fail(error_out_of_memory);
    std::string why;
    if (!scan_sync_commands(bytes.data(), bytes.size(), module->scan, why)) {
        delete module;
        detail = why;
        return fail(error_bad_module);
    }
    module->context = xmp_create_context();
    if (!module->context) {
        delete module;
        return fail(error_out_of_memory);
    }
    const int loaded = xmp_load_module_from_memory(module->context, bytes.data(), static_cast<long>(bytes.size()));
    if (loaded != 0) {
        xmp_free_context(module->context);
        delete module;
        detail = "the player refused the module";
        return fail(loaded == -XMP_ERROR_FORMAT ? error_not_xm
                    : loaded == -XMP_ERROR_SYSTEM ? error_out_of_memory : error_bad_module);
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
