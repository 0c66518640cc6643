// The capture's outputs: PNG shots, a Y4M video stream, a WAV of the music,
// and an MP4 muxed by the ffmpeg program.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// Writes 640x480 frames as a 30 fps YUV4MPEG2 stream, 4:4:4 full range
// (no chroma subsampling), to a file or a pipe.
class Y4mWriter {
public:
    bool open(FILE* out, int width, int height);
    bool write_frame(const uint32_t* pixels);
    // A frame already converted (yuv444_planes): its Y, U and V planes.
    bool write_planes(const uint8_t* planes);
    bool ok() const { return out_ && !failed_; }

private:
    FILE* out_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool failed_ = false;
    std::vector<uint8_t> planes_;
};

// A frame's Y, U and V planes one after the other, as a Y4M frame holds
// them: the frame's `count` pixels to 3 * count bytes at `planes`.
void yuv444_planes(const uint32_t* pixels, size_t count, uint8_t* planes);

// One frame's Y, U and V planes from 0x00RRGGBB pixels, full-range BT.601
// with 8-bit coefficients, in the kernel form in force for the run; the
// plain form is the reference of the SSE2, AVX2 and AVX-512 ones.
void rgb_to_yuv444(const uint32_t* pixels, uint8_t* y_plane, uint8_t* u_plane, uint8_t* v_plane,
                   size_t count);
void rgb_to_yuv444_plain(const uint32_t* pixels, uint8_t* y_plane, uint8_t* u_plane,
                         uint8_t* v_plane, size_t count);
void rgb_to_yuv444_sse2(const uint32_t* pixels, uint8_t* y_plane, uint8_t* u_plane,
                        uint8_t* v_plane, size_t count);
void rgb_to_yuv444_avx2(const uint32_t* pixels, uint8_t* y_plane, uint8_t* u_plane,
                        uint8_t* v_plane, size_t count);
void rgb_to_yuv444_avx512(const uint32_t* pixels, uint8_t* y_plane, uint8_t* u_plane,
                          uint8_t* v_plane, size_t count);

// Writes interleaved stereo 16-bit samples as a canonical WAV while they
// come: the header goes out first with its sizes at 0 and is patched when
// the writer finishes. An output that cannot seek (a pipe) keeps the
// samples in memory instead and gets them, after the finished header, at
// the end. The bytes are the same either way. It never writes past the
// format's 4 GiB limit.
class WavWriter {
public:
    WavWriter() = default;
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;
    ~WavWriter();
    bool open(const std::string& path, int rate);
    bool append(const int16_t* frames, size_t frame_count);
    // Patches the sizes and closes the file; false if any write failed.
    bool finish();
    bool is_open() const { return file_ != nullptr; }
    uint64_t frame_count() const { return frames_; }
    // The most frames a WAV holds: its RIFF size, 36 + the data's bytes, is
    // a 32-bit field. append refuses what would pass it (writing nothing).
    static constexpr uint64_t max_frames = (0xFFFFFFFFull - 36) / 4;
    bool has_room(uint64_t frames) const { return frames_ + frames <= max_frames; }

private:
    bool write_header(uint32_t data_bytes);
    FILE* file_ = nullptr;
    int rate_ = 0;
    bool seekable_ = false;
    bool failed_ = false;
    uint64_t frames_ = 0;
    std::vector<int16_t> held_;  // the samples, for an output that cannot seek
    static constexpr size_t buffer_bytes = 1 << 18;
    std::vector<char> buffer_;  // the stream's, while it is open
};

// Runs a program with arguments (no shell); returns its exit status or -1.
int run_program(const std::vector<std::string>& argv);
// Starts a program with a pipe to its standard input; null on failure.
FILE* open_program_pipe(const std::vector<std::string>& argv, int* pid);
// Closes the pipe and waits for the program; returns its exit status or -1.
int close_program_pipe(FILE* pipe, int pid);
// True when `name` is found on PATH.
bool program_on_path(const std::string& name);
