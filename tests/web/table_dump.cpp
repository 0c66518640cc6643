// Builds the lookup tables and writes their bytes (web/table_bytes.h) to
// the file named by the argument.
#include <cstdio>

#include "core/tables.h"
#include "web/table_bytes.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: web_table_dump FILE\n");
        return 2;
    }
    build_sqrt_table();
    build_sin_cos_tables();
    build_alpha_tables();
    build_wave_table();  // prints "Math"
    std::FILE* out = std::fopen(argv[1], "wb");
    const auto bytes = table_bytes();
    const bool written = out && std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (!out || std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "web_table_dump: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
