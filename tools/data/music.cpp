// Stand-in until the music generator lands.
#include "tools/data/music.h"

xm::Module make_music() { return {}; }
