// Stand-in until the real part lands: draws a black band.
#include <cstring>

#include "show/part.h"

namespace {
class FlarePart final : public Part {
public:
    void draw(uint32_t* buffer) override { std::memset(buffer, 0, 640 * 240 * 4); }
    void advance(int32_t) override {}
};
}  // namespace

Part* new_flare_part() { return new FlarePart(); }
