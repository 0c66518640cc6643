// Y4M and WAV writers and the small process helpers the MP4 output needs.
#include "capture_output.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <immintrin.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "core/kernel_forms.h"

extern char** environ;

bool Y4mWriter::open(FILE* out, int width, int height)
{
    out_ = out;
    width_ = width;
    height_ = height;
    planes_.resize(static_cast<size_t>(width) * height * 3);
    failed_ = std::fprintf(out_, "YUV4MPEG2 W%d H%d F30:1 Ip A1:1 C444 XCOLORRANGE=FULL\n", width,
                           height) < 0;
    return !failed_;
}

// Full-range BT.601 with 8-bit coefficients, so that one pixel's sums fit
// 16-bit lanes exactly: Y = (77r + 150g + 29b + 128) >> 8, and the colour
// differences t = 128b - 43r - 85g and 128r - 107g - 21b (within +-32640)
// as ((t >> 1) + 64) >> 7, which equals (t + 128) >> 8, plus 128.
static inline uint8_t chroma(int32_t t)
{
    const int32_t c = (((t >> 1) + 64) >> 7) + 128;
    return static_cast<uint8_t>(c > 255 ? 255 : c);
}

void rgb_to_yuv444_plain(const uint32_t* pixels, uint8_t* y_plane, uint8_t* u_plane,
                         uint8_t* v_plane, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const int32_t r = (pixels[i] >> 16) & 255;
        const int32_t g = (pixels[i] >> 8) & 255;
        const int32_t b = pixels[i] & 255;
        y_plane[i] = static_cast<uint8_t>((77 * r + 150 * g + 29 * b + 128) >> 8);
        u_plane[i] = chroma(128 * b - 43 * r - 85 * g);
        v_plane[i] = chroma(128 * r - 107 * g - 21 * b);
    }
}

void rgb_to_yuv444_sse2(const uint32_t* pixels, uint8_t* y_plane, uint8_t* u_plane,
                        uint8_t* v_plane, size_t count)
{
    size_t i = 0;
    const __m128i byte = _mm_set1_epi32(255);
    const __m128i zero = _mm_setzero_si128();
    const auto k = [](int v) { return _mm_set1_epi16(static_cast<short>(v)); };
    // Eight pixels: the channels as 16-bit lanes, the sums as in the plain form
    // (Y's products and sum stay below 65536, read as unsigned).
    const auto chroma8 = [&](__m128i t) {
        return _mm_add_epi16(_mm_srai_epi16(_mm_add_epi16(_mm_srai_epi16(t, 1), k(64)), 7), k(128));
    };
    for (; i + 8 <= count; i += 8) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + i + 4));
        const __m128i r = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 16), byte),
                                          _mm_and_si128(_mm_srli_epi32(p1, 16), byte));
        const __m128i g = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 8), byte),
                                          _mm_and_si128(_mm_srli_epi32(p1, 8), byte));
        const __m128i b = _mm_packs_epi32(_mm_and_si128(p0, byte), _mm_and_si128(p1, byte));
        const __m128i y = _mm_srli_epi16(
            _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(r, k(77)), _mm_mullo_epi16(g, k(150))),
                          _mm_add_epi16(_mm_mullo_epi16(b, k(29)), k(128))),
            8);
        const __m128i u = chroma8(
            _mm_sub_epi16(_mm_mullo_epi16(b, k(128)),
                          _mm_add_epi16(_mm_mullo_epi16(r, k(43)), _mm_mullo_epi16(g, k(85)))));
        const __m128i v = chroma8(
            _mm_sub_epi16(_mm_mullo_epi16(r, k(128)),
                          _mm_add_epi16(_mm_mullo_epi16(g, k(107)), _mm_mullo_epi16(b, k(21)))));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(y_plane + i), _mm_packus_epi16(y, zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u_plane + i), _mm_packus_epi16(u, zero));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v_plane + i), _mm_packus_epi16(v, zero));
    }
    rgb_to_yuv444_plain(pixels + i, y_plane + i, u_plane + i, v_plane + i, count - i);
}

// The wider forms keep each pixel's sums in its own 32-bit lane, as the
// plain form does, with the rounding folded in: the blue and red bytes as
// the two 16-bit halves of the lane (masked in place), green beside a 2, so
// that one multiply-add gives k_b * b + k_r * r and another k_g * g + 2 * h,
// h half the rounding. The colour differences' ((t >> 1) + 64) >> 7, plus
// 128, is (t + 128 + 32768) >> 8, never negative, 256 at most.
static constexpr int pair(int low, int high)
{
    return static_cast<int>((static_cast<uint32_t>(high) << 16) | static_cast<uint16_t>(low));
}
static constexpr int luma_blue_red = pair(29, 77), luma_green = pair(150, 64);
static constexpr int u_blue_red = pair(128, -43), u_green = pair(-85, 16448);
static constexpr int v_blue_red = pair(-21, 128), v_green = pair(-107, 16448);

__attribute__((target("avx2"))) static inline __m256i sum8(__m256i blue_red, __m256i green,
                                                           int k_blue_red, int k_green)
{
    return _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_madd_epi16(blue_red, _mm256_set1_epi32(k_blue_red)),
                         _mm256_madd_epi16(green, _mm256_set1_epi32(k_green))),
        8);
}

// Eight pixels' Y, U and V, one pixel a 32-bit lane.
__attribute__((target("avx2"))) static inline void yuv8(__m256i p, __m256i& y, __m256i& u,
                                                        __m256i& v)
{
    const __m256i blue_red = _mm256_and_si256(p, _mm256_set1_epi32(0x00ff00ff));
    const __m256i green =
        _mm256_or_si256(_mm256_and_si256(_mm256_srli_epi32(p, 8), _mm256_set1_epi32(255)),
                        _mm256_set1_epi32(2 << 16));
    y = sum8(blue_red, green, luma_blue_red, luma_green);
    u = sum8(blue_red, green, u_blue_red, u_green);
    v = sum8(blue_red, green, v_blue_red, v_green);
}

__attribute__((target("avx2"))) void rgb_to_yuv444_avx2(const uint32_t* pixels, uint8_t* y_plane,
                                                        uint8_t* u_plane, uint8_t* v_plane,
                                                        size_t count)
{
    size_t i = 0;
    // The packs work within 128-bit halves: sixteen pixels' bytes come out
    // as four-byte groups of alternate halves, put in order by one permute.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    for (; i + 16 <= count; i += 16) {
        __m256i y0, u0, v0, y1, u1, v1;
        yuv8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i)), y0, u0, v0);
        yuv8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i + 8)), y1, u1, v1);
        // Values up to 256: the signed pack keeps them, the unsigned one
        // takes 256 to 255 as the plain form's clamp does.
        const __m256i yu = _mm256_permutevar8x32_epi32(
            _mm256_packus_epi16(_mm256_packs_epi32(y0, y1), _mm256_packs_epi32(u0, u1)), order);
        const __m256i vv = _mm256_packs_epi32(v0, v1);
        const __m256i v = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(vv, vv), order);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y_plane + i), _mm256_castsi256_si128(yu));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u_plane + i), _mm256_extracti128_si256(yu, 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v_plane + i), _mm256_castsi256_si128(v));
    }
    _mm256_zeroupper();
    rgb_to_yuv444_plain(pixels + i, y_plane + i, u_plane + i, v_plane + i, count - i);
}

// GCC 12 takes the undefined pass-through operands inside its AVX-512
// intrinsics for uninitialised values once they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
__attribute__((target("avx512f,avx512bw"))) static inline __m512i
sum16(__m512i blue_red, __m512i green, int k_blue_red, int k_green)
{
    return _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_madd_epi16(blue_red, _mm512_set1_epi32(k_blue_red)),
                         _mm512_madd_epi16(green, _mm512_set1_epi32(k_green))),
        8);
}

__attribute__((target("avx512f,avx512bw"))) void
rgb_to_yuv444_avx512(const uint32_t* pixels, uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane,
                     size_t count)
{
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i p = _mm512_loadu_si512(pixels + i);
        const __m512i blue_red = _mm512_and_si512(p, _mm512_set1_epi32(0x00ff00ff));
        // (p >> 8) & 255 | 2 << 16 in one logic instruction.
        const __m512i green = _mm512_ternarylogic_epi32(
            _mm512_srli_epi32(p, 8), _mm512_set1_epi32(255), _mm512_set1_epi32(2 << 16), 0xea);
        // Unsigned saturation to bytes: 256 becomes 255, the plain form's clamp.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y_plane + i),
                         _mm512_cvtusepi32_epi8(sum16(blue_red, green, luma_blue_red, luma_green)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u_plane + i),
                         _mm512_cvtusepi32_epi8(sum16(blue_red, green, u_blue_red, u_green)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v_plane + i),
                         _mm512_cvtusepi32_epi8(sum16(blue_red, green, v_blue_red, v_green)));
    }
    _mm256_zeroupper();
    rgb_to_yuv444_plain(pixels + i, y_plane + i, u_plane + i, v_plane + i, count - i);
}
#pragma GCC diagnostic pop

using yuv_fn = void (*)(const uint32_t*, uint8_t*, uint8_t*, uint8_t*, size_t);
static const kernel_forms<yuv_fn> yuv_forms{rgb_to_yuv444_plain, rgb_to_yuv444_sse2,
                                            rgb_to_yuv444_avx2, rgb_to_yuv444_avx512};

void rgb_to_yuv444(const uint32_t* pixels, uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane,
                   size_t count)
{
    yuv_forms.chosen()(pixels, y_plane, u_plane, v_plane, count);
}

void yuv444_planes(const uint32_t* pixels, size_t count, uint8_t* planes)
{
    rgb_to_yuv444(pixels, planes, planes + count, planes + 2 * count, count);
}

bool Y4mWriter::write_frame(const uint32_t* pixels)
{
    if (!ok())
        return false;
    yuv444_planes(pixels, static_cast<size_t>(width_) * height_, planes_.data());
    return write_planes(planes_.data());
}

bool Y4mWriter::write_planes(const uint8_t* planes)
{
    if (!ok())
        return false;
    const size_t bytes = static_cast<size_t>(width_) * height_ * 3;
    if (std::fputs("FRAME\n", out_) < 0 || std::fwrite(planes, 1, bytes, out_) != bytes)
        failed_ = true;
    return !failed_;
}

WavWriter::~WavWriter()
{
    if (file_)
        std::fclose(file_);
}

static void put_le(uint8_t* out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(value >> (8 * i));
}

bool WavWriter::write_header(uint32_t data_bytes)
{
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    put_le(header + 4, 36 + data_bytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put_le(header + 16, 16, 4);
    put_le(header + 20, 1, 2);  // PCM
    put_le(header + 22, 2, 2);  // stereo
    put_le(header + 24, static_cast<uint32_t>(rate_), 4);
    put_le(header + 28, static_cast<uint32_t>(rate_) * 4, 4);  // bytes per second
    put_le(header + 32, 4, 2);                                 // bytes per frame
    put_le(header + 34, 16, 2);                                // bits per sample
    std::memcpy(header + 36, "data", 4);
    put_le(header + 40, data_bytes, 4);
    return std::fwrite(header, 1, sizeof header, file_) == sizeof header;
}

bool WavWriter::open(const std::string& path, int rate)
{
    file_ = std::fopen(path.c_str(), "wb");
    if (!file_)
        return false;
    // A buffer of our own: given none, the C library takes the file's block
    // size (4 KiB), a write call for every 4 KiB of music.
    buffer_.resize(buffer_bytes);
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    rate_ = rate;
    frames_ = 0;
    failed_ = false;
    held_.clear();
    struct stat st {};
    seekable_ = fstat(fileno(file_), &st) == 0 && !S_ISFIFO(st.st_mode) && !S_ISSOCK(st.st_mode) &&
                std::fseek(file_, 0, SEEK_SET) == 0;
    if (seekable_)
        failed_ = !write_header(0);
    return !failed_;
}

bool WavWriter::append(const int16_t* frames, size_t frame_count)
{
    if (!file_ || failed_ || !has_room(frame_count))
        return false;
    frames_ += frame_count;
    if (!seekable_) {
        held_.insert(held_.end(), frames, frames + frame_count * 2);
        return true;
    }
    // Samples are stored little-endian, as x86-64 holds them.
    failed_ = frame_count != 0 && std::fwrite(frames, 4, frame_count, file_) != frame_count;
    return !failed_;
}

bool WavWriter::finish()
{
    if (!file_)
        return false;
    const uint32_t data_bytes = static_cast<uint32_t>(frames_ * 4);
    bool ok = !failed_;
    if (seekable_) {
        ok = ok && std::fflush(file_) == 0 && std::fseek(file_, 0, SEEK_SET) == 0 &&
             write_header(data_bytes);
    } else {
        ok = ok && write_header(data_bytes) &&
             (held_.empty() || std::fwrite(held_.data(), 2, held_.size(), file_) == held_.size());
        held_.clear();
        held_.shrink_to_fit();
    }
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    return ok;
}

static std::vector<char*> c_arguments(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

static int wait_for(int pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_program(const std::vector<std::string>& argv)
{
    std::vector<char*> args = c_arguments(argv);
    pid_t pid = 0;
    if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0)
        return -1;
    return wait_for(pid);
}

FILE* open_program_pipe(const std::vector<std::string>& argv, int* pid_out)
{
    int fds[2];
    if (pipe(fds) != 0)
        return nullptr;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args = c_arguments(argv);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
    if (spawned != 0) {
        close(fds[1]);
        return nullptr;
    }
    *pid_out = pid;
    return fdopen(fds[1], "wb");
}

int close_program_pipe(FILE* pipe, int pid)
{
    std::fclose(pipe);
    return wait_for(pid);
}

bool program_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    if (!path)
        return false;
    std::string dirs = path;
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        struct stat st {};
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}
