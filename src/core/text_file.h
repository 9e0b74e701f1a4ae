#pragma once
// Text files: detecting a file's encoding, reading its lines, writing texts and lines.
// Lines are UTF-8 for UTF-16 files and the bytes as read for every other file.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace qdx {

enum class Charset : std::int32_t {
    Ansi = 0,              // 8-bit text that is not valid UTF-8 (read unchanged)
    Unicode = 1,           // UTF-16 little endian, with or without byte-order mark
    UnicodeBigEndian = 2,  // UTF-16 big endian, with or without byte-order mark
    Utf8WithBom = 3,
    Utf8WithoutBom = 4,    // plain ASCII included
    NoneFound = 5,         // the file cannot be opened
};

// "ANSI", "Unicode", "Unicode_big_endian", "UTF8_with_BOM", "UTF8_without_BOM",
// "none_found"; std::out_of_range for any other value.
std::string_view gf_charsetName(Charset charset);

// Looks at the first bytes and at most 4096 bytes of content; never throws.
Charset gf_detectCharset(const std::filesystem::path& path);

// Appends the file's lines read as `charset` says. False when the file cannot be opened
// or read, or its UTF-16 text cannot be converted (then the message line says why and
// nothing is appended). NoneFound (or a value outside the table) throws
// std::runtime_error("file {} has unknown charset: {}").
bool gf_readTextFileLines(Charset charset, const std::filesystem::path& path, std::vector<std::string>& lines);

// Reads the whole stream from its beginning and appends its lines (gf_splitLines).
void gf_readLines(std::istream& in, std::vector<std::string>& lines);

// Appends the lines of a byte text: a leading UTF-8 byte-order mark is dropped, lines end
// at LF with one trailing CR removed, and a final LF gives no empty last line.
void gf_splitLines(std::string_view text, std::vector<std::string>& lines);

// A text file as its path and its lines, the bytes of each line as read.
struct TextFile {
    std::filesystem::path path;
    std::vector<std::string> lines;

    // No lines when the file cannot be opened.
    const std::vector<std::string>& readAllLines(std::size_t reserve = 512);
};

// Both writers replace the file through a temporary file renamed over it, so a failed
// write leaves the old content. False when the file cannot be written.
bool gf_writeStringToFile(std::string_view text, const std::filesystem::path& path, bool addLineEnd);
bool gf_writeLinesToFile(const std::vector<std::string>& lines, const std::filesystem::path& path);

}  // namespace qdx
