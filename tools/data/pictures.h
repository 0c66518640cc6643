// The show's fifty pictures, drawn in code and encoded as JPEG members.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct GeneratedPicture {
    std::string member;  // archive member name, e.g. "flare2.jpg"
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;   // width * height RGB triples, as drawn
    std::vector<uint8_t> jpeg;  // the encoded member
};

// Draws and encodes every picture of the show, in the picture table's order.
// `progress` (may be null) is called with each member name as it is done.
std::vector<GeneratedPicture> make_pictures(void (*progress)(const char* member) = nullptr);

// Writes a labelled contact sheet of the pictures as a PNG; false on failure.
bool write_contact_sheet(const std::vector<GeneratedPicture>& pictures, const std::string& path);
