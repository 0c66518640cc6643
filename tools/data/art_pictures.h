// The drawing routines of the fifty pictures, grouped by family. Each returns
// the picture at its drawn size as a float canvas.
#pragma once
#include "tools/data/art_canvas.h"
#include "tools/data/art_text.h"

namespace art {

struct Fonts {
    Font sans{sans_bold_path};
    Font mono{mono_bold_path};
};

// Glow sprites (white, exactly black at and beyond their inscribed circle).
Canvas draw_flare2(const Fonts&);
Canvas draw_bigflare(const Fonts&);
Canvas draw_flare1(const Fonts&);
Canvas draw_smallfl(const Fonts&);
Canvas draw_smflare2(const Fonts&);
Canvas draw_smflare3(const Fonts&);
Canvas draw_blob2(const Fonts&);
Canvas draw_zlv2_(const Fonts&);

// Type: light lettering on black.
Canvas draw_logo2(const Fonts&);
Canvas draw_here2k(const Fonts&);
Canvas draw_text1_(const Fonts&);
Canvas draw_text2_(const Fonts&);
Canvas draw_text3(const Fonts&);
Canvas draw_text4(const Fonts&);
Canvas draw_text5(const Fonts&);
Canvas draw_2k(const Fonts&);
Canvas draw_2know(const Fonts&);
Canvas draw_text8(const Fonts&);
Canvas draw_text9(const Fonts&);
Canvas draw_text10(const Fonts&);
Canvas draw_text11(const Fonts&);
Canvas draw_text12(const Fonts&);
Canvas draw_text13(const Fonts&);
Canvas draw_text14(const Fonts&);
Canvas draw_text15(const Fonts&);
Canvas draw_text16(const Fonts&);
Canvas draw_text17(const Fonts&);
Canvas draw_text18(const Fonts&);
Canvas draw_text19(const Fonts&);
Canvas draw_text20(const Fonts&);
Canvas draw_text21(const Fonts&);
Canvas draw_zlvmsg(const Fonts&);
Canvas draw_banner(const Fonts&);
Canvas draw_banner2(const Fonts&);
Canvas draw_greetz_(const Fonts&);

// Textures (tileable).
Canvas draw_spctex(const Fonts&);
Canvas draw_e4tex(const Fonts&);
Canvas draw_fl1(const Fonts&);
Canvas draw_fl2(const Fonts&);
Canvas draw_fl3(const Fonts&);
Canvas draw_fl4(const Fonts&);

// Grounds and line art.
Canvas draw_pipes(const Fonts&);
Canvas draw_back4(const Fonts&);
Canvas draw_circ(const Fonts&);
Canvas draw_2back2(const Fonts&);
Canvas draw_3back3(const Fonts&);
Canvas draw_3back4m(const Fonts&);
Canvas draw_4back1(const Fonts&);
Canvas draw_7back2(const Fonts&);
Canvas draw_8back2(const Fonts&);

}  // namespace art
