/*
 * Builds the 32 key bytes from one of three sources: the masked bytes of the build, a hex text or
 * a key file. Both hex routes end in setFromHex, which checks the text before and while it fills
 * the buffer. Temporary file text and the key bytes are wiped with sodium_memzero, which the
 * compiler may not optimise away.
 */
#include "refdata/data_key.h"

#include <fstream>
#include <stdexcept>

#include <gsl/narrow>
#include <sodium.h>

#include "data_key_bytes.h"

namespace qdx {
namespace {

// Must match the mask that configure applies (src/refdata/CMakeLists.txt).
constexpr unsigned char lf_maskByte(std::size_t i) {
    return static_cast<unsigned char>((i * 167 + 91) % 256);
}

int lf_hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

void gf_sodiumInit() {
    // sodium_init is idempotent and thread-safe; the static runs it once per process.
    static const int result = sodium_init();
    // The result is kept, so after a failed initialisation each later call throws as well.
    if (result < 0) throw std::runtime_error("sodium_init failed");
}

DataKey::DataKey() {
    static_assert(sizeof(generated::maskedDataKey) == size);
    for (std::size_t i = 0; i < size; ++i) {
        // XOR with the same mask byte undoes the masking, so position i must use the same formula
        // on both sides.
        bytes_[i] = gsl::narrow<unsigned char>(generated::maskedDataKey[i] ^ lf_maskByte(i));
    }
}

DataKey::DataKey(HexKey hex) { setFromHex(hex.text); }

DataKey::DataKey(const KeyFile& file) {
    std::ifstream in(file.path, std::ios::binary);
    if (!in) throw std::runtime_error("Could not open key file: " + file.path.string());
    // A key file is small; the text goes into a buffer that is wiped afterwards.
    std::array<char, 128> buffer{};
    struct Wipe {
        std::array<char, 128>& b;
        ~Wipe() { sodium_memzero(b.data(), b.size()); }
    } wipe{buffer};
    in.read(buffer.data(), gsl::narrow<std::streamsize>(buffer.size()));
    const auto n = gsl::narrow<std::size_t>(in.gcount());
    // A full buffer may mean that more text follows, so at most 127 characters are accepted,
    // blanks included.
    if (n == buffer.size()) throw std::runtime_error("key must be 64 hex digits");
    setFromHex(std::string_view(buffer.data(), n));
}

void DataKey::setFromHex(std::string_view hex) {
    constexpr std::string_view blanks = " \t\r\n";
    const auto first = hex.find_first_not_of(blanks);
    hex = first == std::string_view::npos ? std::string_view{} : hex.substr(first, hex.find_last_not_of(blanks) - first + 1);
    if (hex.size() != 2 * size) throw std::runtime_error("key must be 64 hex digits");
    for (std::size_t i = 0; i < size; ++i) {
        const int hi = lf_hexValue(hex[2 * i]);
        const int lo = lf_hexValue(hex[2 * i + 1]);
        if (hi < 0 || lo < 0) {
            // The destructor does not run when a constructor throws, so the digits already stored
            // must be wiped here.
            sodium_memzero(bytes_.data(), bytes_.size());
            throw std::runtime_error("key must be 64 hex digits");
        }
        // Two digits make one byte, the high one first: "4f" gives 4 * 16 + 15 = 79.
        bytes_[i] = gsl::narrow<unsigned char>(hi * 16 + lo);
    }
}

DataKey::~DataKey() { sodium_memzero(bytes_.data(), bytes_.size()); }

}  // namespace qdx
