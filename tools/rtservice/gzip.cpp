/*
 * Compresses and expands whole buffers in memory in the gzip format of zlib. Both directions hand
 * over all input at once and collect the output in pieces of up to 16384 bytes until zlib reports
 * Z_STREAM_END. ZStream pairs each init with its matching end call, so an exception inside either
 * loop still releases zlib's memory.
 */
#include "rtservice/gzip.h"

#include <zlib.h>

#include <array>
#include <stdexcept>

#include <gsl/narrow>

namespace qdx::rtservice {

namespace {

constexpr int lf_gzipWindowBits = 15 + 16;  // 15-bit window, gzip header and trailer

// Owns a z_stream for the scope of one call.
class ZStream {
public:
    explicit ZStream(bool deflating) : deflating_(deflating) {
        const int rc = deflating
                           ? deflateInit2(&zs_, Z_BEST_SPEED, Z_DEFLATED, lf_gzipWindowBits, 8, Z_DEFAULT_STRATEGY)
                           : inflateInit2(&zs_, lf_gzipWindowBits);
        if (rc != Z_OK) throw std::runtime_error("zlib stream init failed");
    }
    ~ZStream() {
        if (deflating_) {
            deflateEnd(&zs_);
        } else {
            inflateEnd(&zs_);
        }
    }
    // zlib's internal state points back at its z_stream, so the object must stay where it was
    // initialised.
    ZStream(const ZStream&) = delete;
    ZStream& operator=(const ZStream&) = delete;
    z_stream* get() { return &zs_; }

private:
    z_stream zs_{};
    bool deflating_;
};

}  // namespace

std::string gf_gzip(std::string_view data) {
    ZStream zs(true);
    z_stream* s = zs.get();
    s->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    // Input longer than uInt can count makes narrow throw instead of being cut short.
    s->avail_in = gsl::narrow<uInt>(data.size());
    std::string out;
    std::array<char, 16384> buf{};
    int rc = Z_OK;
    do {
        s->next_out = reinterpret_cast<Bytef*>(buf.data());
        s->avail_out = gsl::narrow<uInt>(buf.size());
        // Z_FINISH fits because all input is already there. A full buffer just means another round
        // with fresh space.
        rc = deflate(s, Z_FINISH);
        if (rc == Z_STREAM_ERROR) throw std::runtime_error("gzip failed");
        out.append(buf.data(), buf.size() - s->avail_out);
    } while (rc != Z_STREAM_END);
    return out;
}

std::string gf_gunzip(std::string_view data) {
    ZStream zs(false);
    z_stream* s = zs.get();
    s->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s->avail_in = gsl::narrow<uInt>(data.size());
    std::string out;
    std::array<char, 16384> buf{};
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        s->next_out = reinterpret_cast<Bytef*>(buf.data());
        s->avail_out = gsl::narrow<uInt>(buf.size());
        rc = inflate(s, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END) throw std::runtime_error("gunzip failed");
        out.append(buf.data(), buf.size() - s->avail_out);
        // Spare output room with no input left means that zlib has nothing more to give and the
        // end of the member was not reached. A full buffer proves nothing, as more output may be
        // waiting.
        if (rc == Z_OK && s->avail_in == 0 && s->avail_out != 0) throw std::runtime_error("gunzip: truncated data");
    }
    return out;
}

}  // namespace qdx::rtservice
