// The client side of our SimConnect library: handles, the send path and the dispatch.
#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <gsl/narrow>

#include "simconnect/protocol.h"
#include "simconnect/simconnect.h"
#include "simconnect/socket_path.h"

namespace qdx {

namespace {

using simproto::Call;
using simproto::Writer;

// One connection. The handle that the program holds is a number that maps to it, so a
// closed handle is simply unknown and a call on it fails instead of touching freed memory.
struct Connection {
    // Owned: stays -1 until the socket exists and is closed by the destructor alone.
    int fd = -1;

    std::mutex sendMutex;             // one packet at a time on the socket
    std::uint32_t nextPacketId = 0;   // guarded by sendMutex
    // The id of the last packet written completely, 0 before the first. Atomic because it is read
    // without sendMutex.
    std::atomic<DWORD> lastSent{0};

    // Goes from false to true once and never back; a lost connection is not revived, the program
    // has to open a new one.
    std::atomic<bool> down{false};

    std::mutex recvMutex;             // the receive buffer; never held across the callback
    std::vector<std::uint8_t> inbuf;  // guarded by recvMutex

    std::mutex faultMutex;
    std::map<std::uint32_t, std::uint32_t> failures;  // call code -> calls still to fail

    // Runs when the last shared_ptr goes, so no call can still be using the descriptor when its
    // number becomes free for reuse.
    ~Connection() {
        if (fd >= 0) ::close(fd);
    }

    void markDown() {
        // The exchange lets just the first caller shut the socket down. Shutdown wakes threads
        // sleeping in poll or blocked in send, while the descriptor stays open and its number
        // cannot be given to another file under them.
        if (!down.exchange(true)) ::shutdown(fd, SHUT_RDWR);
    }

    // Uses up one planned failure of this call. With a count of 2 the next two calls fail and the
    // third goes through, its entry having been erased with the second.
    bool takeFailure(Call c) {
        std::lock_guard lock(faultMutex);
        auto it = failures.find(static_cast<std::uint32_t>(c));
        if (it == failures.end() || it->second == 0) return false;
        if (--it->second == 0) failures.erase(it);
        return true;
    }
};

std::mutex lf_registryMutex;
std::unordered_map<std::uintptr_t, std::shared_ptr<Connection>> lf_connections;  // guarded
// Counts up and is not reused, so an old handle cannot reach a later connection. The first handle
// given out is 0x5C0001.
std::uintptr_t lf_lastHandle = 0x5C0000;                                         // guarded

// Returns a shared copy and drops the registry lock, so the caller's connection outlives a close
// on another thread and slow work on it does not block other handles.
std::shared_ptr<Connection> lf_find(HANDLE h) {
    if (h == nullptr) return nullptr;
    std::lock_guard lock(lf_registryMutex);
    auto it = lf_connections.find(reinterpret_cast<std::uintptr_t>(h));
    return it == lf_connections.end() ? nullptr : it->second;
}

// A stream socket may take part of the data: of 100 bytes a first send may accept 60, and the loop
// goes on with the other 40. MSG_NOSIGNAL turns a closed peer into an error return instead of a
// SIGPIPE that would end the process.
bool lf_writeAll(int fd, const std::uint8_t* p, std::size_t n) {
    while (n > 0) {
        const ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k < 0) {
            if (errno == EINTR) continue;
            return false;  // includes the send time-out: a simulator that stopped reading
        }
        p += k;
        n -= static_cast<std::size_t>(k);
    }
    return true;
}

HRESULT lf_send(Connection& c, Writer& w) {
    // Refused before an id is taken or a byte is written, so an oversized packet leaves the
    // connection usable.
    if (w.size() > simproto::kMaxPacketSize) return E_FAIL;
    std::lock_guard lock(c.sendMutex);
    // Checked again under the lock: the sender we waited for may have failed in the middle of its
    // packet, and ours must not follow the fragment.
    if (c.down) return E_FAIL;
    // Id and write share one lock, so ids ascend in the order in which packets reach the stream.
    // The size at offset 0 and the id at offset 8 are known only now and are patched into the
    // finished packet.
    const std::uint32_t id = ++c.nextPacketId;
    w.patchU32(0, gsl::narrow<std::uint32_t>(w.size()));
    w.patchU32(8, id);
    if (!lf_writeAll(c.fd, w.buffer().data(), w.size())) {
        // A packet cut in the middle leaves the stream unusable.
        c.markDown();
        return E_FAIL;
    }
    c.lastSent.store(id);
    return S_OK;
}

// The common path of the calls below: find the connection, honour a planned failure, build the
// packet, send it. The fill callback appends the arguments after the packet header; their order
// and widths are the wire format, so a change there needs the same change on the receiving side.
// S_OK means the packet was written, not that the simulator accepted the request.
template <class Fill>
HRESULT lf_call(HANDLE h, Call call, Fill&& fill) {
    auto c = lf_find(h);
    if (!c || c->down) return E_FAIL;
    // Comes before the packet is built, so a planned failure sends nothing and uses no packet id.
    if (c->takeFailure(call)) return E_FAIL;
    try {
        Writer w = simproto::gf_beginPacket(call);
        fill(w);
        return lf_send(*c, w);
    } catch (const simproto::ProtocolError&) {
        return E_FAIL;  // an argument that cannot be sent
    }
}

// The smallest size of each record the library knows; shorter ones are dropped.
std::size_t lf_minimumSize(DWORD id) {
    switch (id) {
        case SIMCONNECT_RECV_ID_EXCEPTION: return sizeof(SIMCONNECT_RECV_EXCEPTION);
        case SIMCONNECT_RECV_ID_OPEN: return sizeof(SIMCONNECT_RECV_OPEN);
        case SIMCONNECT_RECV_ID_QUIT: return sizeof(SIMCONNECT_RECV);
        case SIMCONNECT_RECV_ID_EVENT: return sizeof(SIMCONNECT_RECV_EVENT);
        case SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE: return sizeof(SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE);
        case SIMCONNECT_RECV_ID_EVENT_FILENAME: return sizeof(SIMCONNECT_RECV_EVENT_FILENAME);
        case SIMCONNECT_RECV_ID_EVENT_FRAME: return sizeof(SIMCONNECT_RECV_EVENT_FRAME);
        case SIMCONNECT_RECV_ID_SIMOBJECT_DATA:
        case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE: return sizeof(SIMCONNECT_RECV_SIMOBJECT_DATA);
        case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID: return sizeof(SIMCONNECT_RECV_ASSIGNED_OBJECT_ID);
        // An id without a case needs just the common header and is still passed to the callback.
        default: return sizeof(SIMCONNECT_RECV);
    }
}

// Handles a record meant for the library, which the program's callback does not see. After the id
// at offset 8 come the call code at 12 and the count at 16, hence the 20 bytes. A new count
// replaces the old one rather than adding to it, and 0 cancels the planned failures.
void lf_applyPrivateRecord(Connection& c, const std::uint8_t* rec, std::uint32_t size) {
    std::uint32_t id = 0;
    std::memcpy(&id, rec + 8, 4);
    if (id == simproto::kRecordFailCalls && size >= 20) {
        std::uint32_t call = 0, count = 0;
        std::memcpy(&call, rec + 12, 4);
        std::memcpy(&count, rec + 16, 4);
        std::lock_guard lock(c.faultMutex);
        if (count == 0)
            c.failures.erase(call);
        else
            c.failures[call] = count;
    }
}

// Reads what the socket holds now and cuts it into records, copied into `arena` at offsets
// that are multiples of 8 so that the data of every record is aligned for doubles.
void lf_receive(Connection& c, std::vector<std::uint64_t>& arena, std::vector<std::size_t>& offsets) {
    // Held for reading and cutting together, so two dispatching threads cannot tear a record apart
    // between them.
    std::lock_guard lock(c.recvMutex);
    // Checked before each read, so a call may exceed it by up to one chunk of 64 KiB.
    constexpr std::size_t kMaxPerCall = 8u << 20;  // the rest waits for the next call
    std::size_t got = 0;
    std::uint8_t chunk[64 * 1024];
    while (!c.down && got < kMaxPerCall) {
        // MSG_DONTWAIT makes an empty socket answer EAGAIN at once; sleeping is the job of
        // SimConnect_WaitForMessage.
        const ssize_t k = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (k > 0) {
            c.inbuf.insert(c.inbuf.end(), chunk, chunk + k);
            got += static_cast<std::size_t>(k);
            continue;
        }
        if (k == 0) {
            c.markDown();  // the simulator closed its end
            break;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) c.markDown();
        break;
    }

    std::size_t pos = 0;
    while (c.inbuf.size() - pos >= 4) {
        std::uint32_t size = 0;
        std::memcpy(&size, c.inbuf.data() + pos, 4);
        // The lower bound makes sure that the id at offset 8 lies inside the record and that pos
        // moves on; a size of 0 would loop forever. The upper bound keeps the buffer from growing
        // while it waits for a record of absurd length.
        if (size < sizeof(SIMCONNECT_RECV) || size > simproto::kMaxRecordSize) {
            // Garbage: nothing after it can be trusted.
            c.markDown();
            pos = c.inbuf.size();
            break;
        }
        // The record has not arrived completely; its beginning stays in inbuf for the next call.
        if (c.inbuf.size() - pos < size) break;
        const std::uint8_t* rec = c.inbuf.data() + pos;
        std::uint32_t id = 0;
        std::memcpy(&id, rec + 8, 4);
        if (id >= simproto::kPrivateRecordBase) {
            lf_applyPrivateRecord(c, rec, size);
        } else if (size >= lf_minimumSize(id)) {
            // An index into the arena in 8-byte words, not a pointer, because a later resize may
            // move the arena. Sizes are rounded up to whole words: a record of 20 bytes takes (20
            // + 7) / 8 = 3 words, the last 4 bytes being zero.
            offsets.push_back(arena.size());
            arena.resize(arena.size() + (size + 7) / 8, 0);
            std::memcpy(arena.data() + offsets.back(), rec, size);
        }
        pos += size;
    }
    // A record cut off by the end of the connection is dropped with it.
    if (c.down) pos = c.inbuf.size();
    // Removes what was cut and moves an unfinished tail to the front, so inbuf always begins at a
    // record boundary.
    c.inbuf.erase(c.inbuf.begin(), c.inbuf.begin() + static_cast<std::ptrdiff_t>(pos));
}

}  // namespace

HRESULT SimConnect_Open(HANDLE* phSimConnect, const char* szName, void* /*hWnd*/, DWORD /*UserEventWin32*/,
                        HANDLE /*hEventHandle*/, DWORD ConfigIndex) {
    if (phSimConnect == nullptr) return E_FAIL;
    *phSimConnect = nullptr;

    // The steps go from cheap to binding: check path and folder, connect, check the peer's user,
    // send the open packet, and only then register a handle. A failure at any step leaves the
    // caller's handle null. The simulator's answer is not awaited here; it arrives as a record
    // through SimConnect_CallDispatch.
    const std::filesystem::path socketPath = gf_simConnectSocketPath(ConfigIndex);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string native = socketPath.string();
    // Strictly shorter than sun_path, because the copy below includes the terminating zero.
    if (native.empty() || native.size() >= sizeof(addr.sun_path)) return E_FAIL;
    std::memcpy(addr.sun_path, native.c_str(), native.size() + 1);
    // Only a simulator of this user: its folder must be private to us.
    if (!gf_isPrivateFolder(socketPath.parent_path().empty() ? "." : socketPath.parent_path())) return E_FAIL;

    // Owns the socket from here on, so each early return below closes it through the destructor.
    auto c = std::make_shared<Connection>();
    c->fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (c->fd < 0) return E_FAIL;
    if (::connect(c->fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) return E_FAIL;

    ucred peer{};
    socklen_t len = sizeof peer;
    // The kernel reports the user at the other end; a process of another user is refused before
    // anything is sent to it.
    if (::getsockopt(c->fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) return E_FAIL;

    // A simulator that stops reading must not hang the sender (and the program's close) for
    // long: after this the connection counts as lost.
    timeval tv{};
    tv.tv_sec = 2;
    ::setsockopt(c->fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);

    try {
        Writer w = simproto::gf_beginPacket(Call::Open);
        w.u32(simproto::kProtocolVersion);
        w.str(szName);
        w.u32(ConfigIndex);
        if (lf_send(*c, w) != S_OK) return E_FAIL;
    } catch (const simproto::ProtocolError&) {
        return E_FAIL;
    }

    // Registered last, so no other thread can find a connection whose open packet has not gone
    // out.
    std::lock_guard lock(lf_registryMutex);
    const std::uintptr_t token = ++lf_lastHandle;
    lf_connections.emplace(token, std::move(c));
    *phSimConnect = reinterpret_cast<HANDLE>(token);
    return S_OK;
}

// Takes the handle out of the registry first, so a second close and any new call on it fail. The
// farewell is sent after the registry lock is released, since a simulator that has stopped reading
// can hold up the send until its time-out.
HRESULT SimConnect_Close(HANDLE hSimConnect) {
    std::shared_ptr<Connection> c;
    {
        std::lock_guard lock(lf_registryMutex);
        auto it = lf_connections.find(reinterpret_cast<std::uintptr_t>(hSimConnect));
        if (hSimConnect == nullptr || it == lf_connections.end()) return E_FAIL;
        c = std::move(it->second);
        lf_connections.erase(it);
    }
    if (!c->down) {
        Writer w = simproto::gf_beginPacket(Call::Close);
        (void)lf_send(*c, w);  // the simulator also notices the socket closing
    }
    // Wakes a thread that sleeps in SimConnect_WaitForMessage on this connection.
    c->markDown();
    // The socket itself closes when the last call still using the connection returns.
    return S_OK;
}

HRESULT SimConnect_WaitForMessage(HANDLE hSimConnect, DWORD dwMilliseconds, int wakeFd) {
    // Holding the connection keeps its socket open while we sleep on it, even across a close.
    auto c = lf_find(hSimConnect);
    if (!c) return E_FAIL;
    // S_OK means "call the dispatch now", and a lost connection counts as that, because
    // SimConnect_CallDispatch is what reports the loss. S_FALSE means the time ran out or wakeFd
    // became ready.
    if (c->down) return S_OK;
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(dwMilliseconds);
    std::array<pollfd, 2> fds{{{c->fd, POLLIN, 0}, {wakeFd, POLLIN, 0}}};
    // A negative wakeFd means there is none; the second slot is then not passed to poll.
    const nfds_t count = wakeFd >= 0 ? 2 : 1;
    for (;;) {
        // Worked out anew in each round, so an interrupted poll does not lengthen the wait. With
        // 10.4 ms left the cast gives 10 and poll gets 11. The cap of 24 hours keeps the value
        // within int; a longer wait simply takes another round.
        const auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        // Rounded up, so that a wait never ends before its time only to be asked again.
        const int timeout = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left + 1, 24L * 3600 * 1000));
        const int n = ::poll(fds.data(), count, timeout);
        if (n < 0) {
            if (errno == EINTR) continue;
            c->markDown();  // the socket itself is unusable
            return S_OK;
        }
        // Readable, hung up or in error: all of them are the dispatch's to find out.
        if (fds[0].revents != 0 || c->down) return S_OK;
        // With nothing on the socket, n > 0 can only come from wakeFd. It is not read here, so it
        // stays ready until the caller empties it.
        if (n > 0 || steady_clock::now() >= deadline) return S_FALSE;
    }
}

// Copies the waiting records into a local arena and then runs the callback with no lock held, so
// the callback may call any function here, including SimConnect_Close. The records already copied
// are still delivered after such a close. The arena dies on return, so a callback must copy what
// it wants to keep.
HRESULT SimConnect_CallDispatch(HANDLE hSimConnect, DispatchProc pfcnDispatch, void* pContext) {
    auto c = lf_find(hSimConnect);
    if (!c || pfcnDispatch == nullptr) return E_FAIL;
    // Nothing has been read yet, so the records wait for the next dispatch.
    if (c->takeFailure(Call::CallDispatch)) return E_FAIL;
    std::vector<std::uint64_t> arena;
    std::vector<std::size_t> offsets;
    lf_receive(*c, arena, offsets);
    for (std::size_t off : offsets) {
        auto* rec = reinterpret_cast<SIMCONNECT_RECV*>(arena.data() + off);
        pfcnDispatch(rec, rec->dwSize, pContext);
    }
    // Asked after the loop, so the last records before a disconnect still reach the program before
    // E_FAIL tells it that the connection is gone.
    return c->down ? E_FAIL : S_OK;
}

HRESULT SimConnect_SubscribeToSystemEvent(HANDLE h, SIMCONNECT_CLIENT_EVENT_ID EventID, const char* SystemEventName) {
    return lf_call(h, Call::SubscribeToSystemEvent, [&](Writer& w) {
        w.u32(EventID);
        w.str(SystemEventName);
    });
}

HRESULT SimConnect_AddToDataDefinition(HANDLE h, SIMCONNECT_DATA_DEFINITION_ID DefineID, const char* DatumName,
                                       const char* UnitsName, SIMCONNECT_DATATYPE DatumType, float fEpsilon,
                                       DWORD DatumID) {
    return lf_call(h, Call::AddToDataDefinition, [&](Writer& w) {
        w.u32(DefineID);
        w.str(DatumName);
        w.str(UnitsName);
        w.u32(DatumType);
        w.f32(fEpsilon);
        w.u32(DatumID);
    });
}

HRESULT SimConnect_MapClientEventToSimEvent(HANDLE h, SIMCONNECT_CLIENT_EVENT_ID EventID, const char* EventName) {
    return lf_call(h, Call::MapClientEventToSimEvent, [&](Writer& w) {
        w.u32(EventID);
        w.str(EventName);
    });
}

HRESULT SimConnect_AddClientEventToNotificationGroup(HANDLE h, SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                                     SIMCONNECT_CLIENT_EVENT_ID EventID, BOOL bMaskable) {
    return lf_call(h, Call::AddClientEventToNotificationGroup, [&](Writer& w) {
        w.u32(GroupID);
        w.u32(EventID);
        // Sent as a signed number, unlike the ids around it; BOOL is a signed int.
        w.i32(bMaskable);
    });
}

HRESULT SimConnect_SetNotificationGroupPriority(HANDLE h, SIMCONNECT_NOTIFICATION_GROUP_ID GroupID, DWORD uPriority) {
    return lf_call(h, Call::SetNotificationGroupPriority, [&](Writer& w) {
        w.u32(GroupID);
        w.u32(uPriority);
    });
}

HRESULT SimConnect_RequestDataOnSimObject(HANDLE h, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                          SIMCONNECT_DATA_DEFINITION_ID DefineID, SIMCONNECT_OBJECT_ID ObjectID,
                                          SIMCONNECT_PERIOD Period, SIMCONNECT_DATA_REQUEST_FLAG Flags, DWORD origin,
                                          DWORD interval, DWORD limit) {
    return lf_call(h, Call::RequestDataOnSimObject, [&](Writer& w) {
        w.u32(RequestID);
        w.u32(DefineID);
        w.u32(ObjectID);
        w.u32(Period);
        w.u32(Flags);
        w.u32(origin);
        w.u32(interval);
        w.u32(limit);
    });
}

HRESULT SimConnect_RequestDataOnSimObjectType(HANDLE h, SIMCONNECT_DATA_REQUEST_ID RequestID,
                                              SIMCONNECT_DATA_DEFINITION_ID DefineID, DWORD dwRadiusMeters,
                                              SIMCONNECT_SIMOBJECT_TYPE type) {
    return lf_call(h, Call::RequestDataOnSimObjectType, [&](Writer& w) {
        w.u32(RequestID);
        w.u32(DefineID);
        w.u32(dwRadiusMeters);
        w.u32(type);
    });
}

HRESULT SimConnect_SetDataOnSimObject(HANDLE h, SIMCONNECT_DATA_DEFINITION_ID DefineID, SIMCONNECT_OBJECT_ID ObjectID,
                                      SIMCONNECT_DATA_SET_FLAG Flags, DWORD ArrayCount, DWORD cbUnitSize,
                                      const void* pDataSet) {
    // An ArrayCount of 0 means one unit: with a unit of 8 bytes, 0 gives 8 bytes and 3 gives 24.
    // The product is taken in 64 bits, since 65536 units of 65536 bytes would wrap to 0 in 32 bits
    // and pass the size test.
    const std::uint64_t units = ArrayCount == 0 ? 1 : ArrayCount;
    const std::uint64_t total = units * cbUnitSize;
    // The 64 bytes leave room for the packet header and the five numbers (20 bytes) before the
    // data. A null pointer is accepted only when there is nothing to copy.
    if (total > simproto::kMaxPacketSize - 64 || (total > 0 && pDataSet == nullptr)) return E_FAIL;
    return lf_call(h, Call::SetDataOnSimObject, [&](Writer& w) {
        w.u32(DefineID);
        w.u32(ObjectID);
        w.u32(Flags);
        // Sent as given: 0 stays 0 although one unit follows.
        w.u32(ArrayCount);
        w.u32(cbUnitSize);
        w.bytes(pDataSet, static_cast<std::size_t>(total));
    });
}

HRESULT SimConnect_TransmitClientEvent(HANDLE h, SIMCONNECT_OBJECT_ID ObjectID, SIMCONNECT_CLIENT_EVENT_ID EventID,
                                       DWORD dwData, SIMCONNECT_NOTIFICATION_GROUP_ID GroupID,
                                       SIMCONNECT_EVENT_FLAG Flags) {
    return lf_call(h, Call::TransmitClientEvent, [&](Writer& w) {
        w.u32(ObjectID);
        w.u32(EventID);
        w.u32(dwData);
        w.u32(GroupID);
        w.u32(Flags);
    });
}

HRESULT SimConnect_AICreateNonATCAircraft(HANDLE h, const char* szContainerTitle, const char* szTailNumber,
                                          SIMCONNECT_DATA_INITPOSITION InitPos, SIMCONNECT_DATA_REQUEST_ID RequestID) {
    return lf_call(h, Call::AICreateNonATCAircraft, [&](Writer& w) {
        w.str(szContainerTitle);
        w.str(szTailNumber);
        // Written field by field, so the padding and layout of the struct do not reach the wire.
        w.f64(InitPos.Latitude);
        w.f64(InitPos.Longitude);
        w.f64(InitPos.Altitude);
        w.f64(InitPos.Pitch);
        w.f64(InitPos.Bank);
        w.f64(InitPos.Heading);
        w.u32(InitPos.OnGround);
        w.u32(InitPos.Airspeed);
        w.u32(RequestID);
    });
}

// Sends nothing and does not look at the down flag, so the id can still be read after a loss until
// the handle is closed. It belongs to the connection, not to the thread: to match a call with a
// later exception record, read it before another thread sends on the same handle.
HRESULT SimConnect_GetLastSentPacketID(HANDLE h, DWORD* pdwSendID) {
    auto c = lf_find(h);
    if (!c || pdwSendID == nullptr) return E_FAIL;
    if (c->takeFailure(Call::GetLastSentPacketID)) return E_FAIL;
    *pdwSendID = c->lastSent.load();
    return S_OK;
}

HRESULT SimConnect_AIReleaseControl(HANDLE h, SIMCONNECT_OBJECT_ID ObjectID, SIMCONNECT_DATA_REQUEST_ID RequestID) {
    return lf_call(h, Call::AIReleaseControl, [&](Writer& w) {
        w.u32(ObjectID);
        w.u32(RequestID);
    });
}

HRESULT SimConnect_AIRemoveObject(HANDLE h, SIMCONNECT_OBJECT_ID ObjectID, SIMCONNECT_DATA_REQUEST_ID RequestID) {
    return lf_call(h, Call::AIRemoveObject, [&](Writer& w) {
        w.u32(ObjectID);
        w.u32(RequestID);
    });
}

HRESULT SimConnect_AISetAircraftFlightPlan(HANDLE h, SIMCONNECT_OBJECT_ID ObjectID, const char* szFlightPlanPath,
                                           SIMCONNECT_DATA_REQUEST_ID RequestID) {
    return lf_call(h, Call::AISetAircraftFlightPlan, [&](Writer& w) {
        w.u32(ObjectID);
        w.str(szFlightPlanPath);
        w.u32(RequestID);
    });
}

std::string gf_simConnectText(const char* field, std::size_t fieldSize) {
    if (field == nullptr) return {};
    // A text that fills its field has no terminating zero; the whole field is then taken instead
    // of reading past its end.
    const void* end = std::memchr(field, 0, fieldSize);
    return std::string(field, end ? static_cast<std::size_t>(static_cast<const char*>(end) - field) : fieldSize);
}

std::span<const std::byte> gf_simObjectData(const SIMCONNECT_RECV_SIMOBJECT_DATA* msg, DWORD cbData) {
    if (msg == nullptr || cbData <= kSimObjectDataOffset) return {};
    // Takes the smaller of the callback's size and the record's own, so neither can stretch the
    // span beyond the other. Both are compared with the offset before the subtraction, which would
    // wrap to a huge size otherwise. The span borrows the record's memory and ends with it.
    const std::size_t size = std::min<std::size_t>(cbData, msg->dwSize);
    if (size <= kSimObjectDataOffset) return {};
    return {reinterpret_cast<const std::byte*>(msg) + kSimObjectDataOffset, size - kSimObjectDataOffset};
}

}  // namespace qdx
