// The fifty picture buffers, filled once at start from the archive.
// 32-bit pictures hold 0x00RRGGBB words, 8-bit sprites the brightest channel
// of each pixel; row stride = width, row 0 first.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "resources/archive.h"

extern uint8_t pic_flare2[36864];
extern uint8_t pic_bigflare[65536];
extern uint8_t pic_flare1[65536];
extern uint8_t pic_smallfl[4096];
extern uint8_t pic_smflare2[2304];
extern uint8_t pic_smflare3[4096];
extern uint32_t pic_logo2[92160];
extern uint32_t pic_spctex[65536];
extern uint32_t pic_e4tex[65536];
extern uint32_t pic_fl1[65536];
extern uint32_t pic_fl2[65536];
extern uint32_t pic_fl3[65536];
extern uint32_t pic_fl4[65536];
extern uint8_t pic_here2k[32000];
extern uint32_t pic_pipes[36000];
extern uint8_t pic_blob2[64];
extern uint32_t pic_back4[76800];
extern uint32_t pic_text1_[9600];
extern uint32_t pic_text2_[6000];
extern uint32_t pic_text3[5600];
extern uint32_t pic_text4[2000];
extern uint32_t pic_text5[3600];
extern uint32_t pic_2k[16000];
extern uint32_t pic_2know[18000];
extern uint32_t pic_text8[4800];
extern uint32_t pic_text9[3000];
extern uint32_t pic_text10[4800];
extern uint32_t pic_text11[1500];
extern uint32_t pic_text12[3600];
extern uint32_t pic_text13[3000];
extern uint32_t pic_text14[4500];
extern uint32_t pic_text15[2700];
extern uint32_t pic_text16[6000];
extern uint32_t pic_text17[24000];
extern uint32_t pic_text18[8000];
extern uint32_t pic_text19[6800];
extern uint32_t pic_text20[6800];
extern uint32_t pic_text21[7600];
extern uint32_t pic_zlvmsg[2400];
extern uint32_t pic_circ[4096];
extern uint32_t pic_banner[153600];
extern uint32_t pic_banner2[38400];
extern uint32_t pic_greetz_[169600];
extern uint32_t pic_2back2[153600];
extern uint32_t pic_3back3[76800];
extern uint32_t pic_3back4m[38400];
extern uint32_t pic_4back1[153600];
extern uint32_t pic_7back2[72000];
extern uint32_t pic_8back2[153600];
extern uint8_t pic_zlv2_[57600];

// Receives the decoded RGB rows of the picture being loaded; reused for every
// picture, so it keeps the previous picture's bytes beyond the new one.
inline constexpr uint32_t picture_scratch_size = 1228800;
extern uint8_t picture_scratch[picture_scratch_size];

// One row of the picture table, in load order.
struct PictureEntry {
    const char* member;  // archive member name
    void* buffer;        // the pic_ buffer
    uint32_t pixels;     // pixel count the conversion processes
    bool rgb;            // true: pack_rgb into words, false: pack_brightest into bytes
    uint16_t width;      // the size the parts draw it at (flare2, smallfl and blob2 are
    uint16_t height;     // drawn from the first rows of a larger buffer)
};
inline constexpr int picture_count = 50;
extern const PictureEntry picture_table[picture_count];

// libjpeg's memory limit for one picture (its max_memory_to_use). A picture
// that fits the scratch buffer needs a few megabytes, progressive ones too.
inline constexpr long picture_decoder_memory = 16L << 20;
// The most scans one picture may have (libjpeg's usual progression has 10
// at most; the show's pictures are baseline, one scan).
inline constexpr int picture_scan_limit = 100;
// The largest picture member read into memory (the show's are under 64 KB).
inline constexpr uint32_t picture_member_limit = 16u << 20;
// True when width x height x components bytes are at least one and at most
// picture_scratch_size: the outputs decode_jpeg accepts.
bool picture_output_fits(uint32_t width, uint32_t height, uint32_t components);

// What decoding one member gave, for tools that check an archive.
struct PictureDecode {
    uint32_t member_size = 0;  // 0: missing or empty
    bool read = false;         // the member was read and handed to the decoder
    uint32_t width = 0;        // the decoder's output, from the header (0: unreadable)
    uint32_t height = 0;
    uint32_t components = 0;
    size_t bytes = 0;    // RGB bytes decoded before decoding ended
    bool clean = false;  // decoded to the end without a warning (a cut file decodes grey)
};

// Loads every picture of the table in order from `archive`; prints and flushes
// "Textures" first. Returns 1, or 0 at once after printing one line: what is
// wrong with the archive itself ("missing archive: ARCHIVE", "damaged archive
// (it changed while being read): ARCHIVE", ...), or
// "missing picture: NAME (ARCHIVE)" when a member is missing or unreadable.
int load_pictures(const char* archive = archive_path);
// The same without a word printed, into buffers[i] (of row i's kind and
// pixel count) with `scratch` (picture_scratch_size bytes) as the decoder's
// buffer. Returns 1, or 0 with `problem` (the words before the colon of the
// line above) and `member` (the picture, or null for the archive itself) set.
int decode_pictures(const char* archive, uint8_t* scratch, void* const* buffers,
                    const char** problem, const char** member);
// Reads one member from the archive into memory and decodes it into
// `destination` (at most `capacity` bytes). No file is created. Returns 1, or
// 0 when the member is missing, empty or cannot be read. A member larger than
// picture_member_limit is not read: like a picture that does not decode, it
// writes nothing and gives 1.
int load_picture(const char* member, uint8_t* destination, size_t capacity = picture_scratch_size,
                 const char* archive = archive_path, PictureDecode* report = nullptr);
// The same from an archive already open. `report`, when given, receives
// what the member gave.
int load_picture(ArchiveReader& archive, const char* member, uint8_t* destination, size_t capacity,
                 PictureDecode* report = nullptr);
// Decodes one JPEG file into `destination` as RGB rows back to back, three
// bytes per pixel; bytes beyond `capacity` are dropped. A corrupt or truncated
// file ends decoding silently; the rows decoded so far stay. A picture whose
// header claims an output that does not fit the scratch buffer (or is empty)
// is refused before decoding starts, libjpeg may hold at most `memory_limit`
// bytes, and a picture of more than picture_scan_limit scans is refused: each
// ends decoding in the same way, with nothing written when it stops it before
// the first row (a progressive picture is read whole before its first row).
// `report`, when given, receives the output size and the bytes decoded.
void decode_jpeg(FILE* file, uint8_t* destination, size_t capacity = picture_scratch_size,
                 long memory_limit = picture_decoder_memory, PictureDecode* report = nullptr);
// word i = 0x00RRGGBB from triple i.
void pack_rgb(const uint8_t* source, uint32_t* destination, uint32_t count);
// byte i = the largest of triple i's three bytes.
void pack_brightest(const uint8_t* source, uint8_t* destination, uint32_t count);
