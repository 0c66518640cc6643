// Picture loading: members are read from the archive into memory and decoded
// from there with libjpeg, then packed into their picture buffers.
#include <csetjmp>
#include <cstdio>

#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

#include "resources/pictures.h"

namespace {

struct QuietErrorManager {
    jpeg_error_mgr manager;  // first, so the libjpeg pointer converts back
    std::jmp_buf jump;
};

[[noreturn]] void return_on_error(j_common_ptr info)
{
    auto* errors = reinterpret_cast<QuietErrorManager*>(info->err);
    std::longjmp(errors->jump, 1);
}

// Warnings (such as a premature end of data) are not reported either.
void ignore_message(j_common_ptr) {}

// Called as libjpeg reads its input: a progressive picture whose scans go
// past the limit fails like a corrupt one. Each scan passes over the whole
// picture, so a few bytes per scan could otherwise cost minutes.
void limit_scans(j_common_ptr info)
{
    if (info->is_decompressor &&
        reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > picture_scan_limit)
        return_on_error(info);
}

}  // namespace

bool picture_output_fits(uint32_t width, uint32_t height, uint32_t components)
{
    const uint64_t bytes = uint64_t(width) * height * components;
    return bytes != 0 && bytes <= picture_scratch_size;
}

void decode_jpeg(FILE* file, uint8_t* destination, size_t capacity, long memory_limit,
                 PictureDecode* report)
{
    jpeg_decompress_struct info;
    QuietErrorManager errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = return_on_error;
    errors.manager.output_message = ignore_message;
    size_t written = 0;  // not read after a longjmp
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_create_decompress(&info);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = limit_scans;
    info.progress = &progress;
    // Bounds every buffer libjpeg sizes from the header, a progressive
    // picture's whole-image coefficients among them: past it, decoding fails.
    info.mem->max_memory_to_use = memory_limit;
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;  // greyscale members decode to triples too
    jpeg_calc_output_dimensions(&info);
    if (report) {
        report->width = info.output_width;
        report->height = info.output_height;
        report->components = uint32_t(info.output_components);
    }
    if (!picture_output_fits(info.output_width, info.output_height, info.output_components)) {
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_start_decompress(&info);
    const size_t row_size = size_t(info.output_width) * size_t(info.output_components);
    JSAMPARRAY row = (*info.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE,
                                               JDIMENSION(row_size), 1);
    while (info.output_scanline < info.output_height) {
        if (written >= capacity) {
            // The destination is full: the remaining rows are dropped.
            jpeg_destroy_decompress(&info);
            return;
        }
        jpeg_read_scanlines(&info, row, 1);
        const size_t room = capacity - written;
        const size_t n = row_size < room ? row_size : room;
        std::memcpy(destination + written, row[0], n);
        written += n;
        if (report)
            report->bytes = written;
    }
    jpeg_finish_decompress(&info);
    if (report)
        report->clean = errors.manager.num_warnings == 0;
    jpeg_destroy_decompress(&info);
}

int load_picture(ArchiveReader& archive, const char* member, uint8_t* destination, size_t capacity,
                 PictureDecode* report)
{
    const uint32_t size = archive.member_size(member);
    if (report)
        *report = PictureDecode{size};
    if (size == 0)
        return 0;
    if (size > picture_member_limit)
        return 1;  // refused unread, like a picture that does not decode
    uint8_t* data = static_cast<uint8_t*>(std::malloc(size));
    if (!data)
        return 0;
    int result = 0;
    if (archive.read_member(member, data, size)) {
        if (FILE* file = fmemopen(data, size, "rb")) {
            if (report)
                report->read = true;
            decode_jpeg(file, destination, capacity, picture_decoder_memory, report);
            std::fclose(file);
            result = 1;
        }
    }
    std::free(data);
    return result;
}

int load_picture(const char* member, uint8_t* destination, size_t capacity, const char* archive,
                 PictureDecode* report)
{
    ArchiveReader reader;
    if (report)
        *report = PictureDecode{};
    return reader.open(archive) ? load_picture(reader, member, destination, capacity, report) : 0;
}

// Source and destination never overlap: __restrict (and a size_t index, which
// cannot wrap) lets the loops vectorise.
void pack_rgb(const uint8_t* __restrict source, uint32_t* __restrict destination, uint32_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = source + 3 * i;
        destination[i] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
    }
}

void pack_brightest(const uint8_t* __restrict source, uint8_t* __restrict destination,
                    uint32_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = source + 3 * i;
        const uint8_t rg = p[0] > p[1] ? p[0] : p[1];
        destination[i] = rg > p[2] ? rg : p[2];
    }
}

int decode_pictures(const char* archive, uint8_t* scratch, void* const* buffers,
                    const char** problem, const char** member)
{
    *problem = nullptr;
    *member = nullptr;
    // One open archive for every picture: its directory is read once.
    ArchiveReader reader;
    if (!reader.open(archive)) {
        *problem = archive_problem_text(reader.problem());
        return 0;
    }
    for (int i = 0; i < picture_count; ++i) {
        const PictureEntry& entry = picture_table[i];
        if (!load_picture(reader, entry.member, scratch, picture_scratch_size)) {
            if (reader.problem() != archive_fine) {
                *problem = archive_problem_text(reader.problem());
            } else {
                *problem = "missing picture";
                *member = entry.member;
            }
            return 0;
        }
        if (entry.rgb)
            pack_rgb(scratch, static_cast<uint32_t*>(buffers[i]), entry.pixels);
        else
            pack_brightest(scratch, static_cast<uint8_t*>(buffers[i]), entry.pixels);
    }
    return 1;
}

int load_pictures(const char* archive)
{
    std::printf("Textures\n");
    std::fflush(stdout);
    void* buffers[picture_count];
    for (int i = 0; i < picture_count; ++i)
        buffers[i] = picture_table[i].buffer;
    const char* problem = nullptr;
    const char* member = nullptr;
    if (decode_pictures(archive, picture_scratch, buffers, &problem, &member))
        return 1;
    if (member)
        std::printf("%s: %s (%s)\n", problem, member, archive);
    else
        std::printf("%s: %s\n", problem, archive);
    std::fflush(stdout);
    return 0;
}
