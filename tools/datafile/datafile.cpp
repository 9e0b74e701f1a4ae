/*
 * Encrypts plain bytes into a libsodium secretstream file and decrypts such files again, as
 * functions and as a command line. Both encrypting functions wrap their input in a std::istream
 * and share one streaming loop; decrypting is left to gf_decryptDataFile. In both directions the
 * result goes to a temporary file that takes the final name as the last step, so an exception on
 * the way leaves an existing target as it was. Errors travel as exceptions up to the command line,
 * which turns them into a message and exit code 1.
 */
#include "datafile/datafile.h"

#include <fstream>
#include <memory>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <gsl/narrow>
#include <sodium.h>

namespace qdx {
namespace {

namespace fs = std::filesystem;

// A file written beside its final name and renamed over it when complete, so that an
// interrupted run never leaves a half file that looks up to date.
class TempOutput {
public:
    explicit TempOutput(fs::path target) : target_(std::move(target)) {
        if (target_.has_parent_path()) fs::create_directories(target_.parent_path());
        temp_ = target_;
        // += appends to the name and keeps the extension: "a/b.enc" gives "a/b.enc.tmp". The file
        // lies in the target's own directory, so the rename need not cross file systems.
        temp_ += ".tmp";
    }
    ~TempOutput() {
        if (!committed_) {
            // The error_code overload reports a failed removal without throwing, which matters
            // while another exception unwinds. The file may not exist at all if opening it failed.
            std::error_code ec;
            fs::remove(temp_, ec);
        }
    }
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;
    const fs::path& path() const { return temp_; }
    void commit() {
        // When the rename throws, committed_ is still false and the destructor removes the
        // temporary file.
        fs::rename(temp_, target_);
        committed_ = true;
    }

private:
    fs::path target_;
    fs::path temp_;
    bool committed_ = false;
};

// Each message of n plain bytes grows by ABYTES (17) on its way out, after a header of 24 bytes.
// With 4096-byte messages, 5000 plain bytes become messages of 4096 and 904, written as 4113 and
// 921, so the file has 5058 bytes.
void lf_encryptStream(const DataKey& key, std::istream& in, const fs::path& encrypted, std::size_t messageBytes) {
    // With size 0 no read would consume anything and n < message.size() could not become true, so
    // input that isn't empty would keep the loop running for ever.
    if (messageBytes == 0) throw std::runtime_error("message size must be above 0");
    gf_sodiumInit();
    TempOutput output(encrypted);
    // Declared after output, so on an exception the stream closes before the temporary file is
    // removed.
    std::ofstream out(output.path(), std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("Could not open output file: " + output.path().string());

    crypto_secretstream_xchacha20poly1305_state state;
    std::vector<unsigned char> header(crypto_secretstream_xchacha20poly1305_HEADERBYTES);
    // Fills the header with fresh random bytes, so the same input encrypts differently on each
    // run. Decryption needs the header before the first message, hence it is written first.
    crypto_secretstream_xchacha20poly1305_init_push(&state, header.data(), key.data());
    out.write(reinterpret_cast<const char*>(header.data()), gsl::narrow<std::streamsize>(header.size()));

    std::vector<unsigned char> message(messageBytes);
    std::vector<unsigned char> chunk(messageBytes + crypto_secretstream_xchacha20poly1305_ABYTES);
    for (;;) {
        in.read(reinterpret_cast<char*>(message.data()), gsl::narrow<std::streamsize>(message.size()));
        // A short read at the end of the input also sets failbit, so gcount tells how much arrived
        // and only badbit counts as an error.
        const auto n = gsl::narrow<std::size_t>(in.gcount());
        if (in.bad()) throw std::runtime_error("Could not read input file");
        // The last message is the one after which nothing is left, possibly an empty one.
        const bool last = n < message.size() || in.peek() == std::char_traits<char>::eof();
        const unsigned char tag = last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL : 0;
        unsigned long long length = 0;
        crypto_secretstream_xchacha20poly1305_push(&state, chunk.data(), &length, message.data(), n, nullptr, 0, tag);
        out.write(reinterpret_cast<const char*>(chunk.data()), gsl::narrow<std::streamsize>(length));
        if (last) break;
    }
    sodium_memzero(&state, sizeof state);
    sodium_memzero(message.data(), message.size());
    // Closing flushes what is still buffered, so the check after it sees a failed flush as well as
    // any earlier failed write. It has to come before the commit.
    out.close();
    if (!out) throw std::runtime_error("Could not write output file: " + output.path().string());
    output.commit();
}

void lf_decryptTo(const DataKey& key, const fs::path& encrypted, const fs::path& plain) {
    TempOutput output(plain);
    gf_decryptDataFile(key, encrypted, output.path());
    output.commit();
}

constexpr const char* lf_usage = "usage: vlmr-datafile encrypt|decrypt IN OUT [--key-file F]\n";

}  // namespace

void gf_encryptDataFile(const DataKey& key, const fs::path& plain, const fs::path& encrypted, std::size_t messageBytes) {
    std::ifstream in(plain, std::ios::binary);
    if (!in) throw std::runtime_error("Could not open input file: " + plain.string());
    lf_encryptStream(key, in, encrypted, messageBytes);
}

void gf_encryptDataBytes(const DataKey& key, const std::string& plainBytes, const fs::path& encrypted,
                         std::size_t messageBytes) {
    std::istringstream in(plainBytes, std::ios::binary);
    lf_encryptStream(key, in, encrypted, messageBytes);
}

// Options may stand before, between or after the positional arguments, and the last --key-file
// wins. Other words, unknown options included, count as positional and are caught by the check for
// exactly three. Exit code 2 means a wrong command line, 1 a failure while working.
int gf_datafileMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    std::vector<std::string> positional;
    std::optional<fs::path> keyFile;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--key-file") {
            if (i + 1 == args.size()) {
                err << lf_usage;
                return 2;
            }
            keyFile = args[++i];
        } else if (args[i] == "--help" || args[i] == "-h") {
            out << lf_usage;
            return 0;
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 3 || (positional[0] != "encrypt" && positional[0] != "decrypt")) {
        err << lf_usage;
        return 2;
    }
    try {
        // Built inside the try, so an exception from making the key also ends as a message and
        // exit code 1.
        const auto key = keyFile ? std::make_unique<DataKey>(KeyFile{*keyFile}) : std::make_unique<DataKey>();
        if (positional[0] == "encrypt") {
            gf_encryptDataFile(*key, positional[1], positional[2]);
        } else {
            lf_decryptTo(*key, positional[1], positional[2]);
        }
    } catch (const std::exception& e) {
        err << fmt::format("vlmr-datafile: {}\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace qdx
