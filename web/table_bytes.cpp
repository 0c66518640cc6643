/*
 * Appends the raw memory of five lookup tables to one vector, with no headers or separators, so a
 * reader must know their order and sizes.
 */
#include "web/table_bytes.h"

#include <cstring>

#include "core/tables.h"

namespace {

template <typename T> void append(std::vector<uint8_t>& out, const T& table)
{
    const size_t at = out.size();
    out.resize(at + sizeof table);
    std::memcpy(out.data() + at, &table, sizeof table);
}

}  // namespace

std::vector<uint8_t> table_bytes()
{
    std::vector<uint8_t> out;
    append(out, sqrt_table);
    append(out, sin_table);
    append(out, cos_table);
    append(out, blend_tables);
    append(out, wave_table);
    return out;
}
