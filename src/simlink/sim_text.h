#pragma once
// Texts that cross the SimConnect library. The library speaks the simulator's narrow code
// page, Windows-1252; the program speaks UTF-8. These two functions are the only place where
// the one becomes the other, both ways (titles, tail numbers, ATC ids, models, the simulator's
// name, plan paths).
#include <cstddef>
#include <string>
#include <string_view>

namespace qdx {

// Every byte is one Windows-1252 character; the five bytes the code page leaves unassigned
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) become their C1 control characters, so that every byte
// string comes back unchanged from gf_toSimText.
std::string gf_fromSimText(std::string_view narrow);

// A character the code page lacks is sent as '?', and the first text in which that happens
// is logged once. A byte that is not part of valid UTF-8 is passed on unchanged: such bytes
// come from files read byte for byte in the simulator's own code page (ANSI aircraft.cfg),
// so they already are what the simulator expects.
std::string gf_toSimText(std::string_view utf8);

// The number of characters (code points) of a UTF-8 text.
std::size_t gf_utf8Length(std::string_view utf8);
// The first `count` characters of a UTF-8 text; a character is never cut.
std::string gf_firstUtf8Chars(std::string_view utf8, std::size_t count);

}  // namespace qdx
