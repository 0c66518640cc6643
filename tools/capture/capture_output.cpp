// Y4M and WAV writers and the small process helpers the MP4 output needs.
#include "capture_output.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// Full-range BT.601 in 16.16 integer arithmetic, the same result everywhere:
// each output is a sum of three per-channel table entries (rounding and
// offset folded into the red entry), shifted down and clamped.
namespace {

struct Yuv444Tables {
    int32_t y[3][256], u[3][256], v[3][256];
    Yuv444Tables()
    {
        for (int32_t c = 0; c < 256; ++c) {
            y[0][c] = 19595 * c + 32768;
            y[1][c] = 38470 * c;
            y[2][c] = 7471 * c;
            u[0][c] = -11059 * c + 32768 + (128 << 16);
            u[1][c] = -21709 * c;
            u[2][c] = 32768 * c;
            v[0][c] = 32768 * c + 32768 + (128 << 16);
            v[1][c] = -27439 * c;
            v[2][c] = -5329 * c;
        }
    }
};

const Yuv444Tables yuv_tables;

inline uint8_t clamp_byte(int32_t v)
{
    return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
}

// The three planes of one frame.
void rgb_to_yuv444(const uint32_t* pixels, uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane,
                   size_t count)
{
    const Yuv444Tables& t = yuv_tables;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t r = (pixels[i] >> 16) & 255;
        const uint32_t g = (pixels[i] >> 8) & 255;
        const uint32_t b = pixels[i] & 255;
        y_plane[i] = clamp_byte((t.y[0][r] + t.y[1][g] + t.y[2][b]) >> 16);
        u_plane[i] = clamp_byte((t.u[0][r] + t.u[1][g] + t.u[2][b]) >> 16);
        v_plane[i] = clamp_byte((t.v[0][r] + t.v[1][g] + t.v[2][b]) >> 16);
    }
}

}  // namespace

bool Y4mWriter::write_frame(const uint32_t* pixels)
{
    if (!ok())
        return false;
    const size_t count = static_cast<size_t>(width_) * height_;
    rgb_to_yuv444(pixels, planes_.data(), planes_.data() + count, planes_.data() + 2 * count, count);
    if (std::fputs("FRAME\n", out_) < 0 || std::fwrite(planes_.data(), 1, planes_.size(), out_) !=
                                               planes_.size())
        failed_ = true;
    return !failed_;
}

void WavWriter::append(const int16_t* frames, size_t frame_count)
{
    samples_.insert(samples_.end(), frames, frames + frame_count * 2);
}

static void put_le(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

bool WavWriter::write(const std::string& path, int rate) const
{
    const uint32_t data_bytes = static_cast<uint32_t>(samples_.size() * 2);
    std::vector<uint8_t> header;
    header.insert(header.end(), {'R', 'I', 'F', 'F'});
    put_le(header, 36 + data_bytes, 4);
    header.insert(header.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    put_le(header, 16, 4);
    put_le(header, 1, 2);                                  // PCM
    put_le(header, 2, 2);                                  // stereo
    put_le(header, static_cast<uint32_t>(rate), 4);
    put_le(header, static_cast<uint32_t>(rate) * 4, 4);    // bytes per second
    put_le(header, 4, 2);                                  // bytes per frame
    put_le(header, 16, 2);                                 // bits per sample
    header.insert(header.end(), {'d', 'a', 't', 'a'});
    put_le(header, data_bytes, 4);
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return false;
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    // Samples are stored little-endian, as x86-64 holds them.
    ok = ok && std::fwrite(samples_.data(), 2, samples_.size(), file) == samples_.size();
    ok = std::fclose(file) == 0 && ok;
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
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}
