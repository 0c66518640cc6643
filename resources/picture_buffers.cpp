// Picture buffers and the picture table.
#include "resources/pictures.h"

// Provides the static storage that the picture loader fills and the table that steers it. For each
// row in turn, the member is decoded as RGB triples into one shared scratch buffer and packed from
// there into the row's own buffer, so scratch contents matter only until the next row. The arrays
// start as zeros, and when loading stops at a failing row the buffers of later rows keep what they
// held. An array's length and element type must agree with both its extern declaration and its
// table row.
uint8_t pic_flare2[36864];
uint8_t pic_bigflare[65536];
uint8_t pic_flare1[65536];
uint8_t pic_smallfl[4096];
uint8_t pic_smflare2[2304];
uint8_t pic_smflare3[4096];
uint32_t pic_logo2[92160];
uint32_t pic_spctex[65536];
uint32_t pic_e4tex[65536];
uint32_t pic_fl1[65536];
uint32_t pic_fl2[65536];
uint32_t pic_fl3[65536];
uint32_t pic_fl4[65536];
uint8_t pic_here2k[32000];
uint32_t pic_pipes[36000];
// Packing fills all 64 bytes, while the drawn size of 8 x 4 covers only the first 32.
uint8_t pic_blob2[64];
uint32_t pic_back4[76800];
uint32_t pic_text1_[9600];
uint32_t pic_text2_[6000];
uint32_t pic_text3[5600];
uint32_t pic_text4[2000];
uint32_t pic_text5[3600];
uint32_t pic_2k[16000];
uint32_t pic_2know[18000];
uint32_t pic_text8[4800];
uint32_t pic_text9[3000];
uint32_t pic_text10[4800];
uint32_t pic_text11[1500];
uint32_t pic_text12[3600];
uint32_t pic_text13[3000];
uint32_t pic_text14[4500];
uint32_t pic_text15[2700];
uint32_t pic_text16[6000];
uint32_t pic_text17[24000];
uint32_t pic_text18[8000];
uint32_t pic_text19[6800];
uint32_t pic_text20[6800];
uint32_t pic_text21[7600];
uint32_t pic_zlvmsg[2400];
uint32_t pic_circ[4096];
uint32_t pic_banner[153600];
uint32_t pic_banner2[38400];
// The largest pixel count in the table: packing it reads 169600 x 3 = 508800 scratch bytes, within
// the 1228800 available.
uint32_t pic_greetz_[169600];
uint32_t pic_2back2[153600];
uint32_t pic_3back3[76800];
uint32_t pic_3back4m[38400];
uint32_t pic_4back1[153600];
uint32_t pic_7back2[72000];
uint32_t pic_8back2[153600];
uint8_t pic_zlv2_[57600];

// load_pictures passes this one buffer on every call, so two calls at once would overwrite each
// other's rows; decode_pictures takes its scratch from the caller instead.
uint8_t picture_scratch[picture_scratch_size];

// The buffer pointer is untyped and packing checks no length, so pixels and rgb alone bound the
// writes: logo2 gets 92160 x 4 = 368640 bytes, exactly its array, while setting rgb on a byte
// buffer would write four times its length. decode_pictures pairs buffers[i] with row i, so
// reordering rows changes what its callers must pass. A row too many does not compile, but one too
// few leaves a zeroed entry with a null member.
const PictureEntry picture_table[picture_count] = {
    {"flare2.jpg", pic_flare2, 36864, false, 128, 128},
    {"bigflare.jpg", pic_bigflare, 65536, false, 256, 256},
    {"flare1.jpg", pic_flare1, 65536, false, 256, 256},
    {"smallfl.jpg", pic_smallfl, 4096, false, 16, 16},
    {"smflare2.jpg", pic_smflare2, 2304, false, 48, 48},
    {"smflare3.jpg", pic_smflare3, 4096, false, 64, 64},
    {"logo2.jpg", pic_logo2, 92160, true, 384, 240},
    {"spctex.jpg", pic_spctex, 65536, true, 256, 256},
    {"e4tex.jpg", pic_e4tex, 65536, true, 256, 256},
    {"fl1.jpg", pic_fl1, 65536, true, 256, 256},
    {"fl2.jpg", pic_fl2, 65536, true, 256, 256},
    {"fl3.jpg", pic_fl3, 65536, true, 256, 256},
    {"fl4.jpg", pic_fl4, 65536, true, 256, 256},
    {"here2k.jpg", pic_here2k, 32000, false, 200, 160},
    {"pipes.jpg", pic_pipes, 36000, true, 150, 240},
    {"blob2.jpg", pic_blob2, 64, false, 8, 4},
    {"back4.jpg", pic_back4, 76800, true, 320, 240},
    {"text1_.jpg", pic_text1_, 9600, true, 240, 40},
    {"text2_.jpg", pic_text2_, 6000, true, 200, 30},
    {"text3.jpg", pic_text3, 5600, true, 140, 40},
    {"text4.jpg", pic_text4, 2000, true, 50, 40},
    {"text5.jpg", pic_text5, 3600, true, 120, 30},
    {"2k.jpg", pic_2k, 16000, true, 200, 80},
    {"2know.jpg", pic_2know, 18000, true, 180, 100},
    {"text8.jpg", pic_text8, 4800, true, 10, 480},
    {"text9.jpg", pic_text9, 3000, true, 100, 30},
    {"text10.jpg", pic_text10, 4800, true, 160, 30},
    {"text11.jpg", pic_text11, 1500, true, 50, 30},
    {"text12.jpg", pic_text12, 3600, true, 120, 30},
    {"text13.jpg", pic_text13, 3000, true, 100, 30},
    {"text14.jpg", pic_text14, 4500, true, 150, 30},
    {"text15.jpg", pic_text15, 2700, true, 90, 30},
    {"text16.jpg", pic_text16, 6000, true, 200, 30},
    {"text17.jpg", pic_text17, 24000, true, 400, 60},
    {"text18.jpg", pic_text18, 8000, true, 200, 40},
    {"text19.jpg", pic_text19, 6800, true, 170, 40},
    {"text20.jpg", pic_text20, 6800, true, 170, 40},
    {"text21.jpg", pic_text21, 7600, true, 190, 40},
    {"zlvmsg.jpg", pic_zlvmsg, 2400, true, 80, 30},
    {"circ.jpg", pic_circ, 4096, true, 64, 64},
    {"banner.jpg", pic_banner, 153600, true, 1280, 120},
    {"banner2.jpg", pic_banner2, 38400, true, 30, 1280},
    {"greetz_.jpg", pic_greetz_, 169600, true, 320, 530},
    {"2back2.jpg", pic_2back2, 153600, true, 640, 240},
    {"3back3.jpg", pic_3back3, 76800, true, 320, 240},
    {"3back4m.jpg", pic_3back4m, 38400, true, 320, 120},
    {"4back1.jpg", pic_4back1, 153600, true, 640, 240},
    {"7back2.jpg", pic_7back2, 72000, true, 300, 240},
    {"8back2.jpg", pic_8back2, 153600, true, 640, 240},
    {"zlv2_.jpg", pic_zlv2_, 57600, false, 240, 240},
};
