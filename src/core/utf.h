#pragma once
// UTF-8 <-> UTF-16. Text is UTF-8 everywhere inside the program; UTF-16 appears only at
// the edges (files of outside origin, platform calls). Invalid input throws; no
// replacement characters are ever produced.
#include <filesystem>
#include <string>
#include <string_view>

namespace qdx {

// One well-formed UTF-8 character at text[i] (no overlong form, no surrogate, nothing above
// U+10FFFF): its code point, and i moved past it. False, i unchanged, on anything else.
bool gf_decodeUtf8(std::string_view text, std::size_t& i, char32_t& cp) noexcept;
// Appends the code point in UTF-8; `cp` must be a valid code point.
void gf_appendUtf8(std::string& out, char32_t cp);

// Throws std::runtime_error("utf8_to_wide: invalid UTF-8").
std::u16string utf8_to_wide(std::string_view text);
// Well-formed UTF-8 (what utf8_to_wide accepts); never throws.
bool gf_isValidUtf8(std::string_view text) noexcept;
// Throws std::runtime_error("wide_to_utf8: invalid UTF-16") on a lone surrogate.
std::string wide_to_utf8(std::u16string_view text);
// The path's text in UTF-8. Native paths here are bytes; bytes that are not UTF-8 throw
// the same error as a Windows path with a lone surrogate.
std::string gf_pathToUtf8(const std::filesystem::path& path);
// The path that UTF-8 text names. Windows paths are UTF-16, and a path made there from a
// narrow string would read its bytes in the ANSI code page: text becomes a path through this.
// Throws as utf8_to_wide on Windows; here the bytes are the path.
std::filesystem::path gf_utf8ToPath(std::string_view utf8);

}  // namespace qdx
