// libjpeg compression to memory and decompression from memory.
#include "tools/data/art_jpeg.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace art {

namespace {

// base must stay the first member: libjpeg hands back a pointer to it, which error_exit casts to
// the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// libjpeg requires that this handler never returns, and its default one ends the process. The jump
// lands in the setjmp of whichever function is running, encode_jpeg or decode_jpeg.
void error_exit(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(info->err)->jump, 1);
}

// Keeps libjpeg's messages off standard error; warnings are dropped and do not stop the call.
void no_output(j_common_ptr) {}

}  // namespace

std::vector<uint8_t> encode_jpeg(const std::vector<uint8_t>& pixels, int width, int height,
                                 const JpegSettings& settings)
{
    jpeg_compress_struct info{};
    ErrorManager err{};
    // jpeg_std_error fills in the defaults, so the two overrides must follow it, and all of this
    // must precede jpeg_create_compress, which can already report an error.
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = error_exit;
    err.base.output_message = no_output;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A libjpeg error returns here with a nonzero value; callers see the failure as an empty
    // vector.
    if (setjmp(err.jump)) {
        jpeg_destroy_compress(&info);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &buffer, &size);
    info.image_width = JDIMENSION(width);
    info.image_height = JDIMENSION(height);
    info.input_components = settings.components;
    info.in_color_space = settings.components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on the input colour space set above and would overwrite the settings
    // made below, so the order matters.
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, settings.quality, TRUE);
    if (settings.fixed_form) {
        for (int c = 0; c < info.num_components; ++c) {
            // Factors of 1 keep the colour channels at full resolution instead of the default
            // subsampling.
            info.comp_info[c].h_samp_factor = 1;
            info.comp_info[c].v_samp_factor = 1;
        }
        info.dct_method = JDCT_ISLOW;
        info.optimize_coding = FALSE;
        info.write_JFIF_header = TRUE;
    }
    // RGB input is reduced to its luma here. This comes before the progressive setup because the
    // scan script depends on the number of components.
    if (settings.grey)
        jpeg_set_colorspace(&info, JCS_GRAYSCALE);
    if (settings.progressive)
        jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    const size_t stride = size_t(width) * size_t(settings.components);
    // jpeg_write_scanlines advances next_scanline. pixels must hold width * height * components
    // bytes, without row padding.
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + size_t(info.next_scanline) * stride);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    // buffer and size are final only after jpeg_finish_compress. The memory is malloc'ed by
    // libjpeg and outlives the destroy call, so it is freed here.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

bool decode_jpeg(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>& rgb, int& width,
                 int& height)
{
    jpeg_decompress_struct info{};
    ErrorManager err{};
    info.err = jpeg_std_error(&err.base);
    err.base.error_exit = error_exit;
    err.base.output_message = no_output;
    // Errors may strike after the outputs were partly written, so rgb, width and height count only
    // when true is returned.
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&info, TRUE);
    jpeg_start_decompress(&info);
    // Only three-channel output is accepted; a greyscale JPEG decodes to one channel and returns
    // false.
    if (info.output_components != 3) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    width = int(info.output_width);
    height = int(info.output_height);
    rgb.assign(size_t(width) * size_t(height) * 3, 0);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = rgb.data() + size_t(info.output_scanline) * size_t(width) * 3;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

}  // namespace art
