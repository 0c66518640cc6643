// Stand-in until the picture generator lands.
#include "tools/data/pictures.h"

std::vector<GeneratedPicture> make_pictures(void (*)(const char*)) { return {}; }
bool write_contact_sheet(const std::vector<GeneratedPicture>&, const std::string&) { return false; }
