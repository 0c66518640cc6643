// load_pictures on a full archive against plain libjpeg decoding of the same
// fifty members already in memory (the difference is the reader, the
// in-memory file and the packing).
//
// Archive: the first argument left after the benchmark flags, else
// $VESTREL_ARCHIVE, else vestrel.y2k in the current directory. Without one
// the program says so and exits 0.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "resources/archive.h"
#include "resources/pictures.h"

namespace {

std::string archive;
std::vector<std::vector<uint8_t>> members;  // the fifty members' bytes, in table order

// Sends standard output to /dev/null for the lifetime of the object, so the
// "Textures" line of every iteration does not mix with the report.
class QuietStdout {
public:
    QuietStdout()
    {
        std::fflush(stdout);
        saved_ = ::dup(1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        ::dup2(saved_, 1);
        ::close(saved_);
    }

private:
    int saved_;
};

void BM_load_pictures(benchmark::State& state)
{
    QuietStdout quiet;
    for (auto _ : state) {
        if (!load_pictures(archive.c_str())) {
            state.SkipWithError("load_pictures failed");
            break;
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_load_pictures)->Unit(benchmark::kMillisecond);

// The same members decoded with libjpeg's own memory source into the scratch
// buffer, with nothing else around it.
void BM_plain_libjpeg(benchmark::State& state)
{
    for (auto _ : state) {
        for (const auto& m : members) {
            jpeg_decompress_struct info;
            jpeg_error_mgr errors;
            info.err = jpeg_std_error(&errors);
            jpeg_create_decompress(&info);
            jpeg_mem_src(&info, m.data(), m.size());
            jpeg_read_header(&info, TRUE);
            info.out_color_space = JCS_RGB;
            jpeg_start_decompress(&info);
            const size_t row = size_t(info.output_width) * info.output_components;
            while (info.output_scanline < info.output_height) {
                JSAMPROW p = picture_scratch + row * info.output_scanline;
                jpeg_read_scanlines(&info, &p, 1);
            }
            jpeg_finish_decompress(&info);
            jpeg_destroy_decompress(&info);
        }
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_plain_libjpeg)->Unit(benchmark::kMillisecond);

// The reader alone: every member's size lookup and read, as load_picture does.
void BM_archive_reads(benchmark::State& state)
{
    std::vector<uint8_t> buffer;
    for (auto _ : state) {
        for (const PictureEntry& e : picture_table) {
            buffer.resize(archive_member_size(archive.c_str(), e.member));
            archive_read_member(archive.c_str(), e.member, buffer.data(), buffer.size());
        }
        benchmark::DoNotOptimize(buffer.data());
    }
}
BENCHMARK(BM_archive_reads)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (argc > 1) {
        archive = argv[1];
    } else if (const char* env = std::getenv("VESTREL_ARCHIVE")) {
        archive = env;
    } else {
        archive = archive_path;
    }
    for (const PictureEntry& e : picture_table) {
        std::vector<uint8_t> bytes(archive_member_size(archive.c_str(), e.member));
        if (bytes.empty() ||
            !archive_read_member(archive.c_str(), e.member, bytes.data(), bytes.size())) {
            std::printf("bench_picture_loading: skipped: %s has no member %s (give an archive path "
                        "or set VESTREL_ARCHIVE)\n",
                        archive.c_str(), e.member);
            return 0;
        }
        members.push_back(std::move(bytes));
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
