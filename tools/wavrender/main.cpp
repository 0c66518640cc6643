// vestrel-wavrender IN.xm OUT.wav: plays the module once from its first
// song position to its loop point through libxmp (44.1 kHz stereo 16-bit,
// spline interpolation as in the show's interpolating mode) and writes a WAV
// file, so the music can be measured and looked at with ordinary audio tools.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <xmp.h>

namespace {

// Renders the whole module into one vector of interleaved left and right values, then writes it in
// a single pass, because the WAV header needs the data size before the first sample. Progress and
// errors go to stderr, and separate exit codes mark bad usage, a failed load and a failed write.
// One rate constant feeds the player, the header and the printed duration, so the three agree.
enum Exit { exit_ok = 0, exit_usage = 1, exit_load = 2, exit_write = 3 };

constexpr int rate = 44100;

void put16(std::vector<uint8_t>& out, unsigned v)
{
    out.push_back(v & 0xff);
    out.push_back((v >> 8) & 0xff);
}
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

bool write_wav(const std::string& path, const std::vector<int16_t>& frames)
{
    const uint32_t bytes = static_cast<uint32_t>(frames.size() * 2);
    std::vector<uint8_t> h;
    h.insert(h.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes: one second is
    // 88200 values or 176400 bytes, so 176436 goes here.
    put32(h, 36 + bytes);
    h.insert(h.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put32(h, 16);
    put16(h, 1);  // PCM
    put16(h, 2);  // stereo
    put32(h, rate);
    put32(h, rate * 4);
    put16(h, 4);
    put16(h, 16);
    h.insert(h.end(), {'d', 'a', 't', 'a'});
    put32(h, bytes);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(h.data(), 1, h.size(), f) == h.size();
    for (int16_t s : frames) {
        const uint8_t b[2] = {static_cast<uint8_t>(s & 0xff),
                              static_cast<uint8_t>((s >> 8) & 0xff)};
        ok = ok && std::fwrite(b, 1, 2, f) == 2;
    }
    // fclose comes first so that the file is closed even after a failed write, and so that an
    // error while flushing buffered data counts too.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: vestrel-wavrender IN.xm OUT.wav\n");
        return exit_usage;
    }
    xmp_context ctx = xmp_create_context();
    if (xmp_load_module(ctx, argv[1]) != 0) {
        std::fprintf(stderr, "vestrel-wavrender: cannot load module %s\n", argv[1]);
        xmp_free_context(ctx);
        return exit_load;
    }
    std::vector<int16_t> frames;
    if (xmp_start_player(ctx, rate, 0) == 0) {
        xmp_set_player(ctx, XMP_PLAYER_INTERP, XMP_INTERP_SPLINE);
        xmp_frame_info info;
        int last_pos = -1;
        while (xmp_play_frame(ctx) == 0) {
            xmp_get_frame_info(ctx, &info);
            // Tested before the append, so the frame that begins the repeat stays out of the file.
            if (info.loop_count > 0)
                break;
            if (info.pos != last_pos) {
                std::fprintf(stderr, "\r  position %d", info.pos);
                last_pos = info.pos;
            }
            const int16_t* b = static_cast<const int16_t*>(info.buffer);
            // buffer_size is in bytes, hence the halving; the values are copied because libxmp
            // reuses its buffer for the next frame.
            frames.insert(frames.end(), b, b + info.buffer_size / 2);
        }
        std::fprintf(stderr, "\n");
        xmp_end_player(ctx);
    }
    xmp_release_module(ctx);
    xmp_free_context(ctx);
    if (!write_wav(argv[2], frames)) {
        std::fprintf(stderr, "vestrel-wavrender: cannot write %s\n", argv[2]);
        return exit_write;
    }
    std::fprintf(stderr, "vestrel-wavrender: %.1f s written to %s\n", frames.size() / 2.0 / rate,
                 argv[2]);
    return exit_ok;
}
