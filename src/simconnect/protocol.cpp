/*
 * Turns calls into packet bytes and back, and call codes into names and back. A packet starts in
 * gf_beginPacket, and the Writer then appends the arguments behind the header. The Reader takes
 * values in the same order, moving its position past each one. Text travels as a length and its
 * bytes, with kNullString as the length of a null pointer, so null and empty text stay distinct.
 */
#include "simconnect/protocol.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include <gsl/narrow>

namespace qdx::simproto {

namespace {

// Both lookups scan this table. The count must match the rows: a spare element would hold code 0
// and an empty name, which an empty search text would match.
constexpr std::array<std::pair<Call, std::string_view>, 17> lf_callNames{{
    {Call::Open, "Open"},
    {Call::Close, "Close"},
    {Call::SubscribeToSystemEvent, "SubscribeToSystemEvent"},
    {Call::AddToDataDefinition, "AddToDataDefinition"},
    {Call::MapClientEventToSimEvent, "MapClientEventToSimEvent"},
    {Call::AddClientEventToNotificationGroup, "AddClientEventToNotificationGroup"},
    {Call::SetNotificationGroupPriority, "SetNotificationGroupPriority"},
    {Call::RequestDataOnSimObject, "RequestDataOnSimObject"},
    {Call::RequestDataOnSimObjectType, "RequestDataOnSimObjectType"},
    {Call::SetDataOnSimObject, "SetDataOnSimObject"},
    {Call::TransmitClientEvent, "TransmitClientEvent"},
    {Call::AICreateNonATCAircraft, "AICreateNonATCAircraft"},
    {Call::AIReleaseControl, "AIReleaseControl"},
    {Call::AIRemoveObject, "AIRemoveObject"},
    {Call::AISetAircraftFlightPlan, "AISetAircraftFlightPlan"},
    {Call::CallDispatch, "CallDispatch"},
    {Call::GetLastSentPacketID, "GetLastSentPacketID"},
}};

bool lf_equalNoCase(std::string_view a, std::string_view b) {
    // Sizes are compared first because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // tolower is undefined for negative values, which a plain char can hold.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string_view gf_callName(Call c) {
    for (const auto& [code, name] : lf_callNames)
        if (code == c) return name;
    return {};
}

std::optional<Call> gf_callByName(std::string_view name) {
    constexpr std::string_view prefix = "SimConnect_";
    // "simconnect_open" is looked up as "open" and gives Call::Open; the bare prefix stays whole
    // and matches nothing.
    if (name.size() > prefix.size() && lf_equalNoCase(name.substr(0, prefix.size()), prefix))
        name.remove_prefix(prefix.size());
    for (const auto& [code, n] : lf_callNames)
        if (lf_equalNoCase(n, name)) return code;
    return std::nullopt;
}

void Writer::str(const char* s) {
    if (s == nullptr) {
        u32(kNullString);
        return;
    }
    // Bounded look for the end: a text longer than any the simulator takes is refused.
    const void* end = std::memchr(s, 0, kMaxStringSize + 1);
    // The extra byte is for the terminator: 65536 characters pass, 65537 throw.
    if (end == nullptr) throw ProtocolError("text argument too long");
    str(std::string_view(s, static_cast<std::size_t>(static_cast<const char*>(end) - s)));
}

void Writer::str(std::string_view s) {
    // Checked before anything is written, so a refused text leaves the buffer unchanged. The limit
    // also keeps a real length from equalling kNullString.
    if (s.size() > kMaxStringSize) throw ProtocolError("text argument too long");
    u32(gsl::narrow<std::uint32_t>(s.size()));
    raw(s.data(), s.size());
}

std::optional<std::string> Reader::str() {
    const std::uint32_t n = u32();
    // Must precede the limit check, which would reject kNullString as too long.
    if (n == kNullString) return std::nullopt;
    if (n > kMaxStringSize || n > left()) throw ProtocolError("bad text length");
    std::string s(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return s;
}

std::vector<std::uint8_t> Reader::bytes(std::size_t n) {
    // Comparing with left() avoids a sum that could overflow.
    if (n > left()) throw ProtocolError("packet too short");
    std::vector<std::uint8_t> v(p_ + pos_, p_ + pos_ + n);
    pos_ += n;
    return v;
}

Writer gf_beginPacket(Call c) {
    Writer w;
    // Size sits at offset 0 and packet id at offset 8, where patchU32 can fill them in; arguments
    // start at offset 16.
    w.u32(0);  // size
    w.u32(kMagic);
    w.u32(0);  // packet id
    w.u32(static_cast<std::uint32_t>(c));
    return w;
}

}  // namespace qdx::simproto
