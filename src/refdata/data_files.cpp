/*
 * Turns an encrypted stream file into its plain form chunk by chunk, so memory use does not grow
 * with the file size. Both public decrypt functions run lf_decryptFile, which reports failures by
 * throwing; gf_streamDecrypt turns these into a log line, a removed plain file and false, while
 * gf_decryptDataFile lets them pass. Plain text reaches the disk before the end of the stream has
 * been verified, so the output may be used only after a successful return.
 */
#include "refdata/data_files.h"

#include <array>
#include <exception>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <fmt/format.h>
#include <gsl/narrow>
#include <sodium.h>

#include "core/log.h"

namespace qdx {
namespace {

// The header file states these sizes as plain numbers; a libsodium with other sizes stops the
// build here instead of misreading the chunk borders.
static_assert(dataFileHeaderBytes == crypto_secretstream_xchacha20poly1305_HEADERBYTES);
static_assert(dataFileChunkBytes == dataFileMessageBytes + crypto_secretstream_xchacha20poly1305_ABYTES);

// Reads up to n bytes; returns how many arrived.
std::size_t lf_readUpTo(std::ifstream& in, unsigned char* buffer, std::size_t n) {
    // A short read sets the stream's fail state but gcount still tells how much arrived. The next
    // call then reads nothing and returns 0, which ends the decryption loop.
    in.read(reinterpret_cast<char*>(buffer), gsl::narrow<std::streamsize>(n));
    return gsl::narrow<std::size_t>(in.gcount());
}

void lf_decryptFile(const unsigned char* key, const std::string& encrypted, const std::string& plain) {
    gf_sodiumInit();
    std::ifstream in(encrypted, std::ios::binary);
    if (!in) throw std::runtime_error("Could not open input file: " + encrypted);
    std::ofstream out(plain, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Could not open output file: " + plain);

    std::array<unsigned char, dataFileHeaderBytes> header{};
    // A file shorter than its header holds no stream at all: damaged, not empty.
    if (lf_readUpTo(in, header.data(), header.size()) != header.size()) throw std::runtime_error("Decryption failed");
    crypto_secretstream_xchacha20poly1305_state state;
    if (crypto_secretstream_xchacha20poly1305_init_pull(&state, header.data(), key) != 0) {
        throw std::runtime_error("Invalid header or key");
    }
    struct WipeState {
        crypto_secretstream_xchacha20poly1305_state& s;
        // Holds a reference to the state, so the stream's secrets are wiped also when the loop
        // below throws.
        ~WipeState() { sodium_memzero(&s, sizeof s); }
    } wipeState{state};

    std::array<unsigned char, dataFileChunkBytes> chunk{};
    std::array<unsigned char, dataFileMessageBytes> message{};
    bool final = false;
    for (std::size_t n = lf_readUpTo(in, chunk.data(), chunk.size()); n > 0;
         n = lf_readUpTo(in, chunk.data(), chunk.size())) {
        unsigned long long length = 0;
        unsigned char tag = 0;
        // Chunks must be pulled in file order, since the state moves on with each one. 10000 plain
        // bytes are stored as two chunks of 4113 bytes and one of 1808 + 17 = 1825.
        if (crypto_secretstream_xchacha20poly1305_pull(&state, message.data(), &length, &tag, chunk.data(), n,
                                                       nullptr, 0) != 0) {
            throw std::runtime_error("Decryption failed");
        }
        out.write(reinterpret_cast<const char*>(message.data()), gsl::narrow<std::streamsize>(length));
        if (!out) throw std::runtime_error("Could not write output file: " + plain);
        if (tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL) {
            final = true;
            break;
        }
    }
    sodium_memzero(message.data(), message.size());
    // A stream without its final chunk was cut short: its last sections would be missing.
    if (!final) throw std::runtime_error("Decryption failed");
    // Closing flushes the buffered rest, so a full disk may show only here; the check has to
    // follow the close.
    out.close();
    if (!out) throw std::runtime_error("Could not write output file: " + plain);
}

}  // namespace

void gf_decryptDataFile(const DataKey& key, const std::filesystem::path& encrypted, const std::filesystem::path& plain) {
    lf_decryptFile(key.data(), encrypted.string(), plain.string());
}

bool gf_streamDecrypt(const std::filesystem::path& encrypted, const std::filesystem::path& plain) {
    try {
        const DataKey key;  // put together for this decryption only, wiped on the way out
        lf_decryptFile(key.data(), encrypted.string(), plain.string());
        return true;
    } catch (const std::exception& e) {
        gf_log(fmt::format("{} exception: {}", "gf_streamDecrypt", e.what()));
    }
    // Runs after the try block, when unwinding has already closed both streams; Windows would
    // refuse to remove a file that is still open.
    gf_removeFileIfExists(plain);
    return false;
}

void gf_removeFileIfExists(const std::filesystem::path& file) {
    if (!std::filesystem::exists(file)) return;
    std::error_code ec;
    std::filesystem::remove(file, ec);
    if (ec) {
        auto message = ec.message();
        if (message.empty()) message = "unknown error";
        gf_logError(fmt::format("Warning: could not remove {}, errorcode: {}", file.string(), message));
    }
}

PlainFileGuard::~PlainFileGuard() {
    // gf_removeFileIfExists can throw from its existence test, and an exception leaving a
    // destructor would end the program.
    try {
        gf_removeFileIfExists(file_);
    } catch (const std::exception& e) {
        gf_logError(fmt::format("Warning: could not remove {}, errorcode: {}", file_.string(), e.what()));
    }
}

}  // namespace qdx
