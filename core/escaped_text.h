// Text from outside (a stored name, an environment value) made safe to
// print: it can neither move the terminal's cursor nor pass for other text.
#pragma once
#include <string>
#include <string_view>

// Printable ASCII as it is, a backslash doubled, \n \t \r for those
// controls and \xHH for every other byte below 0x20 or from 0x7f up.
std::string escaped_text(std::string_view text);
