/*
 * Turns a description of airports into the bytes of a BGL file, with chosen faults where a test
 * asks for them. Records are built innermost first: each reserves filler bytes, writes its known
 * fields over them and is closed once its end is known. gf_bglBytes then lays out the header,
 * section entries, subsection table and records, and fills in the offsets afterwards. Overrides
 * replace single words while the real data stays where it was, so a file is wrong in just the
 * chosen place. gf_writeBgl puts the result on disk.
 */
#include "bglwriter/bgl_writer.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <stdexcept>

namespace qdx::test {
namespace {

constexpr double lf_twoPow28 = 268435456.0;
constexpr double lf_twoPow29 = 536870912.0;

// A growing buffer addressed by offsets, which stay valid when growth moves the storage. Writes do
// not extend it: space must be grown first, or at() throws.
class Bytes {
public:
    explicit Bytes(std::uint8_t filler) : filler_(filler) {}

    std::size_t size() const { return data_.size(); }
    // Grows by n filler bytes; returns where they start.
    std::size_t grow(std::size_t n) {
        const std::size_t at = data_.size();
        data_.resize(at + n, filler_);
        return at;
    }
    void append(const Bytes& other) { data_.insert(data_.end(), other.data_.begin(), other.data_.end()); }
    // Low byte first on any host: 0x0019 is stored as 19 00.
    void u16(std::size_t at, std::uint16_t v) {
        data_.at(at) = static_cast<std::uint8_t>(v);
        data_.at(at + 1) = static_cast<std::uint8_t>(v >> 8);
    }
    void u32(std::size_t at, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) data_.at(at + i) = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void f32(std::size_t at, float v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &v, sizeof bits);
        u32(at, bits);
    }
    void byte(std::size_t at, std::uint8_t v) { data_.at(at) = v; }
    std::vector<std::uint8_t>& data() { return data_; }

private:
    std::uint8_t filler_;
    std::vector<std::uint8_t> data_;
};

// A record header: the id and the size of everything from `at` to the current end.
void lf_closeRecord(Bytes& b, std::size_t at, std::uint16_t id, std::optional<std::uint32_t> sizeOverride) {
    // Must run after the whole body is in place, since the size counts up to the current end. An
    // override changes the size word only, not the bytes present.
    b.u16(at, id);
    b.u32(at + 2, sizeOverride.value_or(static_cast<std::uint32_t>(b.size() - at)));
}

void lf_name(Bytes& b, const std::string& name, std::optional<std::uint32_t> sizeOverride) {
    const std::size_t at = b.grow(6);
    // The size is rounded up to a multiple of 4 and the gap filled with zeros: 8 characters make
    // 14, so 16 bytes with two zeros. A name of 10 characters fills 16 exactly and has no zero
    // after it.
    std::size_t n = 6 + name.size();
    n = (n + 3) / 4 * 4;
    b.grow(n - 6);
    for (std::size_t i = 0; i < n - 6; ++i) b.byte(at + 6 + i, i < name.size() ? static_cast<std::uint8_t>(name[i]) : 0);
    lf_closeRecord(b, at, 0x0019, sizeOverride);
}

void lf_helipad(Bytes& b, const BglHelipad& h, std::optional<std::uint32_t> sizeOverride) {
    // The fields not written below keep the filler.
    const std::size_t at = b.grow(36);
    b.u32(at + 12, gf_packLongitude(h.lon));
    b.u32(at + 16, gf_packLatitude(h.lat));
    b.f32(at + 28, h.width);
    b.f32(at + 32, h.heading);
    lf_closeRecord(b, at, 0x0026, sizeOverride);
}

void lf_parkingList(Bytes& b, const BglAirport& a) {
    const std::size_t at = b.grow(8);
    b.u16(at + 6, a.parkingCount.value_or(static_cast<std::uint16_t>(a.parkings.size())));
    for (const BglParking& p : a.parkings) {
        // Nine fixed words, one per airline code and, in the AB form, one more: two codes there
        // make 12 words, 48 bytes. The codes start at byte 36, so the extra word comes last and
        // keeps the filler.
        const std::size_t words = 9 + p.airlineCodes.size() + (a.ab ? 1 : 0);
        const std::size_t e = b.grow(4 * words);
        // The spare bits are set to 3 so that a decoder that fails to mask them gets a wrong name
        // code.
        b.u32(e, gf_packParkingWord(p.nameCode, p.type, p.number, static_cast<std::uint32_t>(p.airlineCodes.size()), 3));
        b.f32(e + 4, p.radius);
        b.f32(e + 8, p.heading);
        b.u32(e + 28, p.packedLon.value_or(gf_packLongitude(p.lon)));
        b.u32(e + 32, p.packedLat.value_or(gf_packLatitude(p.lat)));
        for (std::size_t i = 0; i < p.airlineCodes.size(); ++i) b.u32(e + 36 + 4 * i, p.airlineCodes[i]);
    }
    lf_closeRecord(b, at, a.ab ? 0x00AD : 0x003D, a.parkingListSize);
}

Bytes lf_airportRecord(const BglAirport& a, std::uint8_t filler) {
    Bytes b(filler);
    const std::size_t header = a.ab ? 60 : 56;
    b.grow(header);
    b.u32(20, static_cast<std::uint32_t>(a.elevationMm));
    b.u32(40, gf_packIcao(a.icao, a.icaoLowBits));
    // At least 6 bytes are needed to hold the id and size, or closing the record throws; a
    // multiple of 4 keeps what follows aligned.
    if (a.unrelatedSubrecordBytes > 0) {
        const std::size_t at = b.grow(a.unrelatedSubrecordBytes);
        lf_closeRecord(b, at, 0x0011, std::nullopt);
    }
    if (a.name) lf_name(b, *a.name, a.nameSize);
    if (!a.helipadsAfterParking)
        for (const auto& h : a.helipads) lf_helipad(b, h, a.helipadSize);
    for (const auto& n : a.extraNames) lf_name(b, n, std::nullopt);
    // A count given without parkings still writes a list: a bare 8-byte header that claims entries
    // it does not have.
    if (a.parkingList && (!a.parkings.empty() || a.parkingCount)) lf_parkingList(b, a);
    if (a.helipadsAfterParking)
        for (const auto& h : a.helipads) lf_helipad(b, h, a.helipadSize);
    for (std::uint32_t i = 0; i < a.trailingSubrecords; ++i) {
        const std::size_t at = b.grow(8);
        lf_closeRecord(b, at, 0x00CE, std::nullopt);
    }
    // The outer record starts at offset 0 of its own buffer and is closed last, so its size covers
    // the subrecords added above.
    lf_closeRecord(b, 0, a.ab ? 0x00AB : 0x003C, a.recordSize);
    return b;
}

Bytes lf_records(const std::vector<BglAirport>& airports, std::uint8_t filler) {
    Bytes b(filler);
    for (const auto& a : airports) b.append(lf_airportRecord(a, filler));
    return b;
}

}  // namespace

std::uint32_t gf_packLatitude(double lat) {
    // Counts down from the north pole: 90 gives 0, the equator 2^28 = 268435456 and -90 gives
    // 2^29.
    return static_cast<std::uint32_t>(std::llround((90.0 - lat) * lf_twoPow29 / 180.0));
}

std::uint32_t gf_packLongitude(double lon) {
    // Counts east from -180, which gives 0; longitude 0 gives 1.5 * 2^28 = 402653184.
    return static_cast<std::uint32_t>(std::llround((lon + 180.0) * 3.0 * lf_twoPow28 / 360.0));
}

std::uint32_t gf_packIcao(std::string_view icao, std::uint32_t lowBits) {
    std::uint32_t v = 0;
    for (char c : icao) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0' + 2);
        } else if (c >= 'A' && c <= 'Z') {
            digit = static_cast<std::uint32_t>(c - 'A' + 12);
        } else if (c != ' ') {
            throw std::invalid_argument("gf_packIcao: character outside the code's alphabet");
        }
        // "A1" gives 12 * 38 + 3 = 459, and 14688 after the shift by 32 with low bits 0. Five
        // characters fit in 32 bits; longer text can wrap around. Lower case has thrown above.
        v = v * 38 + digit;
    }
    return v * 32 + (lowBits & 31u);
}

std::uint32_t gf_packParkingWord(std::uint32_t nameCode, std::uint32_t type, std::uint32_t number,
                                 std::uint32_t airlineCount, std::uint32_t spareBits) {
    // Each value is cut to its field, so number 4096 becomes 0 instead of spilling into the
    // airline count. Name code 10, type 4, number 1, no airlines and spare bits 3 give 0x14CA.
    return (nameCode & 0x3Fu) | ((spareBits & 3u) << 6) | ((type & 0xFu) << 8) | ((number & 0xFFFu) << 12) |
           ((airlineCount & 0xFFu) << 24);
}

std::vector<std::uint8_t> gf_bglBytes(const BglFile& file) {
    const std::uint8_t fill = file.filler;
    const std::uint32_t sections = file.otherSectionFirst ? 2 : 1;
    const std::uint32_t subsections = file.secondSubsection.empty() ? 1 : 2;

    Bytes first = lf_records(file.airports, fill);
    Bytes second = lf_records(file.secondSubsection, fill);

    Bytes b(fill);
    b.grow(56);
    b.u32(4, file.headerSize);
    b.u32(20, file.sectionCount.value_or(sections));
    // With one section and one subsection the entries start at 56, the table at 76 and the records
    // at 92. A section in front moves the table to 96 and the records to 112.
    const std::size_t entries = b.grow(20 * sections);
    const std::size_t table = b.grow(16 * subsections);
    const std::size_t firstAt = b.size();
    b.append(first);
    const std::size_t secondAt = b.size();
    b.append(second);
    for (std::uint32_t i = 0; i < file.trailingRecords; ++i) {
        const std::size_t at = b.grow(16);
        lf_closeRecord(b, at, 0x0022, std::nullopt);
    }

    const auto u32 = [](std::size_t v) { return static_cast<std::uint32_t>(v); };
    std::size_t e = entries;
    if (file.otherSectionFirst) {
        // A section the scan does not read; its table points at the airport section's.
        b.u32(e, 0x65);
        b.u32(e + 4, 0x40000);
        b.u32(e + 8, 1);
        b.u32(e + 12, u32(table));
        b.u32(e + 16, 16);
        e += 20;
    }
    // The airport section's entry; `e` has moved on by 20 if another section came first.
    b.u32(e, 3);
    b.u32(e + 4, file.sizeFlagBit16 ? 0x50000 : 0x40000);
    b.u32(e + 8, subsections);
    b.u32(e + 12, file.subsectionTableOffset.value_or(u32(table)));
    b.u32(e + 16, 16 * subsections);
    // An overridden offset misdirects the first subsection only; the size beside it still tells
    // the true length.
    b.u32(table + 8, file.recordsOffset.value_or(u32(firstAt)));
    b.u32(table + 12, u32(first.size()));
    if (subsections == 2) {
        b.u32(table + 16 + 8, u32(secondAt));
        b.u32(table + 16 + 12, u32(second.size()));
    }

    std::vector<std::uint8_t> out = std::move(b.data());
    // The cut comes before the tail, so both can combine: cut to 100 with a tail of 1 gives 101
    // bytes. A cut beyond the end changes nothing.
    if (file.truncateTo && *file.truncateTo < out.size()) out.resize(*file.truncateTo);
    for (std::size_t i = 0; i < file.unalignedTail; ++i) out.push_back(fill);
    return out;
}

void gf_writeBgl(const std::filesystem::path& path, const BglFile& file) {
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
    const auto bytes = gf_bglBytes(file);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("gf_writeBgl: cannot write " + path.string());
}

std::vector<std::uint32_t> gf_wordsOf(const std::vector<std::uint8_t>& bytes) {
    std::vector<std::uint32_t> words((bytes.size() + 3) / 4, 0);
    // Bytes 01 02 03 04 05 become the words 0x04030201 and 0x00000005. Empty input gives no words.
    for (std::size_t i = 0; i < bytes.size(); ++i) words[i / 4] |= static_cast<std::uint32_t>(bytes[i]) << (8 * (i % 4));
    return words;
}

}  // namespace qdx::test
