#pragma once
// The wire format between our SimConnect library and the simulator stand-in.
//
// Client to simulator: packets of {u32 size (whole packet), u32 magic, u32 packet id,
// u32 call code} followed by the call's arguments, little-endian, strings as u32 length
// (kNullString for a null pointer) and bytes. Packet ids count 1, 2, ... per connection.
//
// Simulator to client: ready SIMCONNECT_RECV records {dwSize, dwVersion, dwID, body}.
// Records with an id of kPrivateRecordBase and above are the stand-in's own control records
// and never reach the dispatch callback.
//
// Anything that does not parse ends the connection: both sides treat the peer as gone.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace qdx::simproto {

inline constexpr std::uint32_t kMagic = 0x524D4C56u;  // "VLMR"
inline constexpr std::uint32_t kProtocolVersion = 1;
inline constexpr std::uint32_t kPacketHeaderSize = 16;
inline constexpr std::uint32_t kMaxPacketSize = 1u << 20;
inline constexpr std::uint32_t kMaxRecordSize = 1u << 20;
inline constexpr std::uint32_t kMaxStringSize = 64u * 1024u;
inline constexpr std::uint32_t kNullString = 0xFFFFFFFFu;
inline constexpr std::uint32_t kRecordVersion = 4;

// The stand-in's control record: the next `count` calls with `call` fail locally.
inline constexpr std::uint32_t kPrivateRecordBase = 0xFFFF0000u;
inline constexpr std::uint32_t kRecordFailCalls = 0xFFFF0001u;

enum class Call : std::uint32_t {
    Open = 1,
    Close = 2,
    SubscribeToSystemEvent = 3,
    AddToDataDefinition = 4,
    MapClientEventToSimEvent = 5,
    AddClientEventToNotificationGroup = 6,
    SetNotificationGroupPriority = 7,
    RequestDataOnSimObject = 8,
    RequestDataOnSimObjectType = 9,
    SetDataOnSimObject = 10,
    TransmitClientEvent = 11,
    AICreateNonATCAircraft = 12,
    AIReleaseControl = 13,
    AIRemoveObject = 14,
    AISetAircraftFlightPlan = 15,
    // Local calls: never sent, but the stand-in can make them fail.
    CallDispatch = 100,
    GetLastSentPacketID = 101,
};

// "AICreateNonATCAircraft" etc.; empty for an unknown code.
std::string_view gf_callName(Call c);
// The code of a call name (with or without the "SimConnect_" prefix, any case).
std::optional<Call> gf_callByName(std::string_view name);

class ProtocolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class Writer {
public:
    void u32(std::uint32_t v) { raw(&v, sizeof v); }
    void i32(std::int32_t v) { raw(&v, sizeof v); }
    void f32(float v) { raw(&v, sizeof v); }
    void f64(double v) { raw(&v, sizeof v); }
    void str(const char* s);  // throws ProtocolError when longer than kMaxStringSize
    void str(std::string_view s);
    void bytes(const void* p, std::size_t n) { raw(p, n); }
    void raw(const void* p, std::size_t n) {
        const auto* b = static_cast<const std::uint8_t*>(p);
        buf_.insert(buf_.end(), b, b + n);
    }
    std::vector<std::uint8_t>& buffer() { return buf_; }
    const std::vector<std::uint8_t>& buffer() const { return buf_; }
    std::size_t size() const { return buf_.size(); }
    void patchU32(std::size_t offset, std::uint32_t v) { std::memcpy(buf_.data() + offset, &v, sizeof v); }

private:
    std::vector<std::uint8_t> buf_;
};

// Reads bounded by the span it was given; every overrun throws ProtocolError.
class Reader {
public:
    Reader(const std::uint8_t* p, std::size_t n) : p_(p), n_(n) {}
    std::uint32_t u32() { return get<std::uint32_t>(); }
    std::int32_t i32() { return get<std::int32_t>(); }
    float f32() { return get<float>(); }
    double f64() { return get<double>(); }
    // A string argument; a null pointer reads as nullopt.
    std::optional<std::string> str();
    std::vector<std::uint8_t> bytes(std::size_t n);
    std::size_t left() const { return n_ - pos_; }
    void expectEnd() const {
        if (pos_ != n_) throw ProtocolError("trailing bytes in packet");
    }

private:
    template <class T>
    T get() {
        if (left() < sizeof(T)) throw ProtocolError("packet too short");
        T v;
        std::memcpy(&v, p_ + pos_, sizeof v);
        pos_ += sizeof v;
        return v;
    }
    const std::uint8_t* p_;
    std::size_t n_;
    std::size_t pos_ = 0;
};

// Starts a packet: header with size and packet id still 0 (the sender fills them in).
Writer gf_beginPacket(Call c);

struct PacketHeader {
    std::uint32_t size;
    std::uint32_t magic;
    std::uint32_t packetId;
    std::uint32_t call;
};

}  // namespace qdx::simproto
