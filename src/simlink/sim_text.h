#pragma once
// Texts that cross the SimConnect library. The library speaks the simulator's narrow code
// page, the program UTF-8; these two functions are the only place where the one becomes the
// other, both ways (titles, tail numbers, ATC ids, models, the simulator's name, plan paths).
//
// On this platform the narrow code page is UTF-8, so text passes unchanged. A text from the
// simulator that is not valid UTF-8 is read as Windows-1252, the narrow code page of the
// simulator's Western installations, so that no invalid UTF-8 ever gets into the program
// (the window would refuse to draw it).
#include <cstddef>
#include <string>
#include <string_view>

namespace qdx {

std::string gf_fromSimText(std::string_view narrow);
std::string gf_toSimText(std::string_view utf8);

// The number of characters (code points) of a UTF-8 text.
std::size_t gf_utf8Length(std::string_view utf8);
// The first `count` characters of a UTF-8 text; a character is never cut.
std::string gf_firstUtf8Chars(std::string_view utf8, std::size_t count);

}  // namespace qdx
