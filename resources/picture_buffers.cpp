// Picture buffers and the picture table.
#include "resources/pictures.h"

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
uint32_t pic_greetz_[169600];
uint32_t pic_2back2[153600];
uint32_t pic_3back3[76800];
uint32_t pic_3back4m[38400];
uint32_t pic_4back1[153600];
uint32_t pic_7back2[72000];
uint32_t pic_8back2[153600];
uint8_t pic_zlv2_[57600];

uint8_t picture_scratch[picture_scratch_size];

const PictureEntry picture_table[picture_count] = {
    {"flare2.jpg", pic_flare2, 36864, false},
    {"bigflare.jpg", pic_bigflare, 65536, false},
    {"flare1.jpg", pic_flare1, 65536, false},
    {"smallfl.jpg", pic_smallfl, 4096, false},
    {"smflare2.jpg", pic_smflare2, 2304, false},
    {"smflare3.jpg", pic_smflare3, 4096, false},
    {"logo2.jpg", pic_logo2, 92160, true},
    {"spctex.jpg", pic_spctex, 65536, true},
    {"e4tex.jpg", pic_e4tex, 65536, true},
    {"fl1.jpg", pic_fl1, 65536, true},
    {"fl2.jpg", pic_fl2, 65536, true},
    {"fl3.jpg", pic_fl3, 65536, true},
    {"fl4.jpg", pic_fl4, 65536, true},
    {"here2k.jpg", pic_here2k, 32000, false},
    {"pipes.jpg", pic_pipes, 36000, true},
    {"blob2.jpg", pic_blob2, 64, false},
    {"back4.jpg", pic_back4, 76800, true},
    {"text1_.jpg", pic_text1_, 9600, true},
    {"text2_.jpg", pic_text2_, 6000, true},
    {"text3.jpg", pic_text3, 5600, true},
    {"text4.jpg", pic_text4, 2000, true},
    {"text5.jpg", pic_text5, 3600, true},
    {"2k.jpg", pic_2k, 16000, true},
    {"2know.jpg", pic_2know, 18000, true},
    {"text8.jpg", pic_text8, 4800, true},
    {"text9.jpg", pic_text9, 3000, true},
    {"text10.jpg", pic_text10, 4800, true},
    {"text11.jpg", pic_text11, 1500, true},
    {"text12.jpg", pic_text12, 3600, true},
    {"text13.jpg", pic_text13, 3000, true},
    {"text14.jpg", pic_text14, 4500, true},
    {"text15.jpg", pic_text15, 2700, true},
    {"text16.jpg", pic_text16, 6000, true},
    {"text17.jpg", pic_text17, 24000, true},
    {"text18.jpg", pic_text18, 8000, true},
    {"text19.jpg", pic_text19, 6800, true},
    {"text20.jpg", pic_text20, 6800, true},
    {"text21.jpg", pic_text21, 7600, true},
    {"zlvmsg.jpg", pic_zlvmsg, 2400, true},
    {"circ.jpg", pic_circ, 4096, true},
    {"banner.jpg", pic_banner, 153600, true},
    {"banner2.jpg", pic_banner2, 38400, true},
    {"greetz_.jpg", pic_greetz_, 169600, true},
    {"2back2.jpg", pic_2back2, 153600, true},
    {"3back3.jpg", pic_3back3, 76800, true},
    {"3back4m.jpg", pic_3back4m, 38400, true},
    {"4back1.jpg", pic_4back1, 153600, true},
    {"7back2.jpg", pic_7back2, 72000, true},
    {"8back2.jpg", pic_8back2, 153600, true},
    {"zlv2_.jpg", pic_zlv2_, 57600, false},
};
