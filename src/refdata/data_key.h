#pragma once
// The 32-byte key of the encrypted data files. A DataKey owns one copy in its own buffer
// and wipes it when it goes out of scope; it can be neither copied nor moved, so the bytes
// never end up anywhere else.
#include <array>
#include <cstddef>
#include <filesystem>
#include <string_view>

namespace qdx {

// A key written as 64 hex digits (blanks and line ends around them are ignored).
struct HexKey {
    std::string_view text;
};
// A file that holds a key as 64 hex digits.
struct KeyFile {
    std::filesystem::path path;
};

class DataKey {
public:
    static constexpr std::size_t size = 32;

    // The build's key, put together afresh in this object's buffer.
    DataKey();
    // Throw std::runtime_error("key must be 64 hex digits") for anything else.
    explicit DataKey(HexKey hex);
    explicit DataKey(const KeyFile& file);

    ~DataKey();
    DataKey(const DataKey&) = delete;
    DataKey& operator=(const DataKey&) = delete;
    DataKey(DataKey&&) = delete;
    DataKey& operator=(DataKey&&) = delete;

    const unsigned char* data() const { return bytes_.data(); }

private:
    void setFromHex(std::string_view hex);
    std::array<unsigned char, size> bytes_{};
};

// libsodium's one-time initialisation; safe to call from any thread, any number of times.
void gf_sodiumInit();

}  // namespace qdx
