// Fuzzes JPEG decoding as the picture loader does it: into the scratch
// buffer, and into a small heap buffer whose end AddressSanitizer watches
// (decoding must never write past the capacity it is given).
//
// libjpeg is the system's library, without coverage instrumentation, so the
// loader's own few branches would be all libFuzzer sees. A first pass over
// the input with libjpeg (under the loader's bounds) reports what libjpeg
// met as extra counters: the header's properties, and the code of every
// warning and of the error that ended decoding.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

#include "resources/pictures.h"

namespace {

__attribute__((section("__libfuzzer_extra_counters"))) uint8_t features[2048];

enum Region {
    error_codes = 0,      // 256: the error that ended decoding
    warning_codes = 256,  // 256: each warning
    header = 512,         // the rest: properties of the header
};

void feature(int index)
{
    if (index >= 0 && index < int(sizeof features) && features[index] < 255)
        ++features[index];
}

int bucket(unsigned value)  // 0 for 0, else 1 + floor(log2)
{
    int b = 0;
    while (value) {
        ++b;
        value >>= 1;
    }
    return b;
}

struct Errors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

[[noreturn]] void on_error(j_common_ptr info)
{
    feature(error_codes + (info->err->msg_code & 255));
    std::longjmp(reinterpret_cast<Errors*>(info->err)->jump, 1);
}

void on_message(j_common_ptr info, int level)
{
    if (level < 0)
        feature(warning_codes + (info->err->msg_code & 255));
}

void on_progress(j_common_ptr info)
{
    if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > picture_scan_limit)
        on_error(info);
}

void note_header(const jpeg_decompress_struct& info)
{
    int at = header;
    feature(at + (info.progressive_mode ? 1 : 0));
    feature(at + 2 + (info.arith_code ? 1 : 0));
    feature(at + 4 + (info.num_components & 15));
    feature(at + 20 + (info.jpeg_color_space & 15));
    feature(at + 36 + (info.data_precision & 15));
    feature(at + 52 + (info.restart_interval ? 1 : 0));
    feature(at + 54 + (info.saw_JFIF_marker ? 1 : 0) + (info.saw_Adobe_marker ? 2 : 0));
    feature(at + 58 + bucket(info.image_width));
    feature(at + 76 + bucket(info.image_height));
    at += 96;
    for (int c = 0; c < info.num_components && c < 4; ++c) {
        const jpeg_component_info& comp = info.comp_info[c];
        feature(at + c * 64 + ((comp.h_samp_factor - 1) & 3) * 4 + ((comp.v_samp_factor - 1) & 3));
        feature(at + c * 64 + 16 + (comp.quant_tbl_no & 3));
    }
    feature(header + 400 +
            (picture_output_fits(info.output_width, info.output_height, info.output_components)
                 ? 1
                 : 0));
}

// Decodes under the loader's bounds, noting what libjpeg met on the way.
void note_features(const uint8_t* data, size_t size, uint8_t* row_buffer)
{
    jpeg_decompress_struct info;
    Errors errors;
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = on_error;
    errors.manager.emit_message = on_message;
    jpeg_progress_mgr progress{};
    progress.progress_monitor = on_progress;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = picture_decoder_memory;
    info.progress = &progress;
    jpeg_mem_src(&info, data, static_cast<unsigned long>(size));
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_calc_output_dimensions(&info);
    note_header(info);
    if (!picture_output_fits(info.output_width, info.output_height, info.output_components)) {
        jpeg_destroy_decompress(&info);
        return;
    }
    jpeg_start_decompress(&info);
    JSAMPROW row = row_buffer;
    while (info.output_scanline < info.output_height)
        jpeg_read_scanlines(&info, &row, 1);  // every row into the same place
    jpeg_finish_decompress(&info);
    feature(header + 402);  // decoded to the end
    jpeg_destroy_decompress(&info);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;  // fmemopen refuses an empty buffer; the loader never decodes one
    note_features(data, size, picture_scratch);
    void* bytes = const_cast<uint8_t*>(data);
    if (FILE* file = fmemopen(bytes, size, "rb")) {
        decode_jpeg(file, picture_scratch, picture_scratch_size);
        std::fclose(file);
    }
    std::vector<uint8_t> small(1000);
    if (FILE* file = fmemopen(bytes, size, "rb")) {
        decode_jpeg(file, small.data(), small.size());
        std::fclose(file);
    }
    return 0;
}
