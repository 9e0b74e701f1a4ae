#pragma once
// The encrypted reference data files in the folder "input" and their decryption.
//
// Format: libsodium's crypto_secretstream_xchacha20poly1305. A 24-byte stream header,
// then the chunks: each one push of 4096 plain bytes (the last one shorter), that is
// 4096 + 17 = 4113 bytes, no additional data, the last chunk tagged final.
// A reader decrypts its file, reads the plain form and removes it again: the plain file
// exists only while its reader runs.
#include <cstddef>
#include <filesystem>

#include "refdata/data_key.h"

namespace qdx {

// Paths relative to the program folder, which is the working folder.
inline const std::filesystem::path inputFolder{"input"};
inline const std::filesystem::path dbaseEncFile = inputFolder / "dbase.enc";
inline const std::filesystem::path dbaseXmlFile = inputFolder / "dbase.xml";
inline const std::filesystem::path aigRegcodesEncFile = inputFolder / "AIG-regcodes.enc";
inline const std::filesystem::path aigRegcodesXmlFile = inputFolder / "AIG-regcodes.xml";
inline const std::filesystem::path airportsEncFile = inputFolder / "airports.enc";
inline const std::filesystem::path airportsXmlFile = inputFolder / "airports.xml";

inline constexpr std::size_t dataFileHeaderBytes = 24;
inline constexpr std::size_t dataFileMessageBytes = 4096;
inline constexpr std::size_t dataFileChunkBytes = dataFileMessageBytes + 17;

// Decrypts with the build's key into the plain file (created or truncated). On any failure
// logs "gf_streamDecrypt exception: {}", removes the plain file and returns false.
bool gf_streamDecrypt(const std::filesystem::path& encrypted, const std::filesystem::path& plain);

// The decryption itself with a given key (the data-file tool uses it with a key file).
// Throws std::runtime_error: "Could not open input file: {path}", "Could not open output
// file: {path}", "Invalid header or key" or "Decryption failed" (also for a file shorter than
// its header and for a stream that ends without its final chunk). A partly written plain file
// is left for the caller to remove.
void gf_decryptDataFile(const DataKey& key, const std::filesystem::path& encrypted, const std::filesystem::path& plain);

// Removes the file when it exists; a failed removal is logged as a warning, not raised.
// An error of the existence test itself passes to the caller.
void gf_removeFileIfExists(const std::filesystem::path& file);

// Removes a reader's plain file when the reader's scope ends, on every way out.
class PlainFileGuard {
public:
    explicit PlainFileGuard(std::filesystem::path file) : file_(std::move(file)) {}
    ~PlainFileGuard();
    PlainFileGuard(const PlainFileGuard&) = delete;
    PlainFileGuard& operator=(const PlainFileGuard&) = delete;

private:
    std::filesystem::path file_;
};

}  // namespace qdx
