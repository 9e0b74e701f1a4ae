/*
 * Serves clients on a Unix socket and moves a world forward frame by frame. pumpLocked accepts
 * connections, feeds their packets to the world and sends what the world holds for each client;
 * stepLocked advances one frame and then pumps. Callers drive this by hand through pump and step,
 * or leave it to run, which turns elapsed clock time into frames. Methods ending in Locked need
 * mutex_ held, and must not call the public methods that take it, as it is not recursive. Once the
 * world reports an ending, checkEndingLocked closes the sockets and sets ended_, after which pumps
 * and steps do nothing.
 */
#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>

#include <fmt/format.h>
#include <gsl/narrow>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include "core/clock.h"
#include "simconnect/protocol.h"
#include "simconnect/socket_path.h"

namespace qdx::sim {

namespace {

constexpr std::size_t kMaxPendingOut = 64u << 20;  // a client that stops reading is dropped
// Bounds one client's share of a pump: after 4 MiB, the rest waits in the kernel until the next
// pump, so a busy sender cannot hold up the frames.
constexpr std::size_t kMaxReadPerPump = 4u << 20;
constexpr int kMaxCatchUpFrames = 8;

sockaddr_un lf_address(const std::filesystem::path& p) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string s = p.string();
    // The terminating NUL must fit too: with Linux's 108-byte sun_path, the longest path is 107
    // bytes.
    if (s.empty() || s.size() >= sizeof(a.sun_path)) throw std::runtime_error(fmt::format("socket path too long: {}", s));
    std::memcpy(a.sun_path, s.c_str(), s.size() + 1);
    return a;
}

// A socket file left by a simulator that crashed is removed; a live one is not touched.
void lf_clearStaleSocket(const std::filesystem::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) return;
    if (!S_ISSOCK(st.st_mode)) throw std::runtime_error(fmt::format("{} exists and is not a socket", p.string()));
    const sockaddr_un a = lf_address(p);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket() failed");
    // The file alone does not tell whether its owner still runs; only a connection that succeeds
    // proves a listener.
    const bool alive = ::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    if (alive) throw std::runtime_error(fmt::format("another simulator listens on {}", p.string()));
    ::unlink(p.c_str());
}

}  // namespace

Simulator::Simulator(Scenario scenario, SimulatorOptions options)
    : socketPath_(options.socketPath.empty() ? gf_defaultSimConnectSocketPath() : options.socketPath) {
    // The trace comes first because the world keeps using it, and traceMaxLines must be read
    // before the scenario is moved away.
    trace_ = std::make_unique<Trace>(options.tracePath, scenario.traceMaxLines, options.traceInMemory);
    world_ = std::make_unique<World>(std::move(scenario), *trace_);

    gf_preparePrivateFolder(socketPath_.parent_path().empty() ? std::filesystem::path(".") : socketPath_.parent_path());
    // bind fails on a path that exists, so a leftover file has to go first.
    lf_clearStaleSocket(socketPath_);
    const sockaddr_un a = lf_address(socketPath_);
    listenFd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) throw std::runtime_error("socket() failed");
    // listen comes last: until then connections are refused, so nobody gets in before the file
    // mode is narrowed to its owner.
    if (::bind(listenFd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 ||
        ::chmod(socketPath_.c_str(), 0600) != 0 || ::listen(listenFd_, 64) != 0) {
        // Taken before close, which may change errno. The descriptor is closed here because the
        // destructor does not run when a constructor throws.
        const std::string why = std::strerror(errno);
        ::close(listenFd_);
        listenFd_ = -1;
        throw std::runtime_error(fmt::format("cannot listen on {}: {}", socketPath_.string(), why));
    }
}

Simulator::~Simulator() {
    // Must come before the lock: the loop thread takes mutex_ itself, so joining it while holding
    // the mutex would deadlock.
    stop();
    std::lock_guard lock(mutex_);
    if (!ended_) {
        world_->quit();
        checkEndingLocked();
    }
    // Finds nothing left to close when the simulator has already ended.
    closeAllLocked(false);
    trace_->flush();
}

// --- Sockets -------------------------------------------------------------------------------

void Simulator::acceptLocked() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // The listening socket does not block, so an empty queue ends the loop here.
        if (fd < 0) return;
        ucred peer{};
        socklen_t len = sizeof peer;
        if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &len) != 0 || peer.uid != ::getuid()) {
            ::close(fd);  // only this user's programs
            continue;
        }
        Connection c;
        c.fd = fd;
        // This id ties the socket to its client in the world: packets, output and the disconnect
        // all go by it.
        c.id = world_->connect();
        connections_.push_back(std::move(c));
    }
}

void Simulator::readLocked(Connection& c) {
    std::uint8_t chunk[64 * 1024];
    std::size_t got = 0;
    while (c.dead.empty() && got < kMaxReadPerPump) {
        const ssize_t k = ::recv(c.fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (k > 0) {
            c.in.insert(c.in.end(), chunk, chunk + k);
            got += static_cast<std::size_t>(k);
        } else if (k == 0) {
            c.dead = "closed";
        } else if (errno == EINTR) {
            continue;
        } else {
            if (errno != EAGAIN && errno != EWOULDBLOCK) c.dead = std::strerror(errno);
            break;
        }
    }
    // Packets that arrived before the end are still carried out.
    std::size_t pos = 0;
    // Carries out the whole packets in the buffer. With 100 bytes holding a 60-byte packet and 40
    // bytes of the next, pos ends at 60 and the 40 bytes stay for a later pump. Stops as soon as a
    // packet makes the world end.
    while (c.in.size() - pos >= simproto::kPacketHeaderSize && world_->ending() == World::Ending::None) {
        simproto::PacketHeader h{};
        std::memcpy(&h, c.in.data() + pos, sizeof h);
        // h.size counts the header too, so the lower bound keeps the subtraction for the body
        // length from wrapping. After a bad header the next packet's start is unknown, so the rest
        // of the buffer is discarded.
        if (h.magic != simproto::kMagic || h.size < simproto::kPacketHeaderSize || h.size > simproto::kMaxPacketSize) {
            c.dead = "protocol error: bad packet header";
            pos = c.in.size();
            break;
        }
        if (c.in.size() - pos < h.size) break;
        simproto::Reader r(c.in.data() + pos + simproto::kPacketHeaderSize, h.size - simproto::kPacketHeaderSize);
        // Moved on before the packet is handled; r already points at its body.
        pos += h.size;
        try {
            world_->handlePacket(c.id, h, r);
        } catch (const simproto::ProtocolError& e) {
            c.dead = fmt::format("protocol error: {}", e.what());
            pos = c.in.size();
            break;
        }
    }
    c.in.erase(c.in.begin(), c.in.begin() + static_cast<std::ptrdiff_t>(pos));
    // A protocol error keeps its own reason, since it has emptied the buffer.
    if (!c.dead.empty() && !c.in.empty() && c.dead == "closed") c.dead = "closed inside a packet";
}

// Sends what it can without blocking, then removes dead connections. Returns true when it removed
// one, which tells pumpLocked to go round again.
bool Simulator::flushLocked() {
    bool any = false;
    for (Connection& c : connections_) {
        std::vector<std::uint8_t> more = world_->takeOutput(c.id);
        if (!more.empty()) {
            if (c.outPos > 0 && c.outPos == c.out.size()) {
                c.out.clear();
                c.outPos = 0;
            }
            c.out.insert(c.out.end(), more.begin(), more.end());
        }
        while (c.dead.empty() && c.outPos < c.out.size()) {
            // A send may take only part of the data. outPos marks how far it got, and the
            // remainder stays for the next pump; run polls for POLLOUT while there is some.
            const ssize_t k = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (k > 0) {
                c.outPos += static_cast<std::size_t>(k);
            } else if (k < 0 && errno == EINTR) {
                continue;
            } else {
                if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK) c.dead = std::strerror(errno);
                break;
            }
        }
        if (c.outPos == c.out.size()) {
            c.out.clear();
            c.outPos = 0;
        }
        // Only unsent bytes count, not the part before outPos that has already gone out.
        if (c.out.size() - c.outPos > kMaxPendingOut) c.dead = "client does not read";
    }
    // Ended connections: the world forgets their client, which may tell the others.
    for (auto it = connections_.begin(); it != connections_.end();) {
        if (it->dead.empty()) {
            ++it;
            continue;
        }
        world_->disconnect(it->id, it->dead);
        ::close(it->fd);
        // erase returns the next element, so the iterator is not advanced here.
        it = connections_.erase(it);
        any = true;
    }
    return any;
}

// Closes every connection and the listener without telling the world of disconnects. sendPending
// first tries to deliver the output that is left.
void Simulator::closeAllLocked(bool sendPending) {
    for (Connection& c : connections_) {
        if (sendPending) {
            std::vector<std::uint8_t> more = world_->takeOutput(c.id);
            c.out.insert(c.out.end(), more.begin(), more.end());
            // A short wait, so that the QUIT reaches a client that reads.
            ::fcntl(c.fd, F_SETFL, ::fcntl(c.fd, F_GETFL) & ~O_NONBLOCK);
            timeval tv{};
            // The limit is 0.1 s for each send call and needs the blocking mode set above. A send
            // that times out returns -1, and the client is given up.
            tv.tv_usec = 100'000;
            ::setsockopt(c.fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
            while (c.dead.empty() && c.outPos < c.out.size()) {
                const ssize_t k = ::send(c.fd, c.out.data() + c.outPos, c.out.size() - c.outPos, MSG_NOSIGNAL);
                if (k <= 0) break;
                c.outPos += static_cast<std::size_t>(k);
            }
        }
        ::close(c.fd);
    }
    connections_.clear();
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        listenFd_ = -1;
    }
}

// Has to follow whatever may end the world: a step, a packet, a cue, quit or crash. The sockets
// are closed only once, guarded by ended_.
void Simulator::checkEndingLocked() {
    if (ended_) return;
    switch (world_->ending()) {
        case World::Ending::None: return;
        case World::Ending::Quit:
            closeAllLocked(true);
            ::unlink(socketPath_.c_str());
            break;
        case World::Ending::Crash:
            // As a process that died: no QUIT, and the socket file stays behind.
            closeAllLocked(false);
            // The next simulator on this path finds the file, gets no connection and removes it in
            // lf_clearStaleSocket.
            break;
    }
    ended_ = true;
    trace_->flush();
}

void Simulator::pumpLocked() {
    if (ended_) return;
    acceptLocked();
    for (Connection& c : connections_) {
        // A packet from an earlier client may have ended the world; the remaining clients are then
        // not read.
        if (world_->ending() != World::Ending::None) break;
        if (c.dead.empty()) readLocked(c);
    }
    // Before the flush, because an ending closes the connections and does its own last sending.
    checkEndingLocked();
    if (ended_) return;
    // A disconnect can produce records for the other clients: send those too.
    for (int round = 0; round < 4 && flushLocked(); ++round) {
    }
}

// Pumping after the frame sends its records at once and handles requests that came in meanwhile
// before the next frame.
void Simulator::stepLocked() {
    if (ended_) return;
    world_->step();
    checkEndingLocked();
    pumpLocked();
}

// --- Manual time ---------------------------------------------------------------------------

void Simulator::pump() {
    std::lock_guard lock(mutex_);
    pumpLocked();
    trace_->flush();
}

void Simulator::step(int frames) {
    std::lock_guard lock(mutex_);
    // Requests that have already arrived take effect before the first frame.
    pumpLocked();
    for (int i = 0; i < frames && !ended_; ++i) stepLocked();
    trace_->flush();
}

void Simulator::stepSeconds(double seconds) {
    int frames = 0;
    {
        std::lock_guard lock(mutex_);
        // Rounds to the nearest whole frame: at a period of 0.02 s, 0.5 s gives 25 frames. narrow
        // throws when the count does not fit an int. The lock is released before step takes it
        // again.
        frames = gsl::narrow<int>(std::llround(seconds / world_->framePeriod()));
    }
    step(frames);
}

// --- Own time ------------------------------------------------------------------------------

void Simulator::run(const std::function<bool()>& keepGoing) {
    auto last = gf_clock().steadyNow();
    double behind = 0;  // simulator seconds due but not yet stepped
    while (!stopLoop_.load() && keepGoing()) {
        std::vector<pollfd> fds;
        double period = 0, speed = 1;
        {
            std::lock_guard lock(mutex_);
            if (ended_) break;
            pumpLocked();
            period = world_->framePeriod();
            speed = world_->speed();
            const auto now = gf_clock().steadyNow();
            // Wall time becomes simulator time: at speed 2 and a period of 0.02 s, 55 ms add 0.11
            // s, which is 5 frames with 0.01 s carried over. The wait is then (0.02 - 0.01) / 2,
            // or 5 ms.
            behind += std::chrono::duration<double>(now - last).count() * speed;
            last = now;
            int n = 0;
            while (behind >= period && n < kMaxCatchUpFrames && !ended_) {
                stepLocked();
                behind -= period;
                ++n;
            }
            // Far behind (a stopped process, a slow machine): skip instead of bursting.
            if (behind > kMaxCatchUpFrames * period) behind = 0;
            if (n > 0) trace_->flush();
            if (ended_) break;
            fds.push_back({listenFd_, POLLIN, 0});
            for (const Connection& c : connections_)
                fds.push_back({c.fd, static_cast<short>(POLLIN | (c.outPos < c.out.size() ? POLLOUT : 0)), 0});
        }
        // At most 10 ms, so that stop and keepGoing are noticed soon. poll runs without the lock,
        // which lets other threads in, and its result is not needed because the next turn pumps
        // every connection.
        const double waitMs = std::clamp((period - behind) / speed * 1000.0, 0.0, 10.0);
        ::poll(fds.data(), fds.size(), static_cast<int>(std::ceil(waitMs)));
    }
}

// Does nothing while a thread is still unjoined, even if its loop has ended; stop must come first.
void Simulator::start() {
    if (thread_.joinable()) return;
    stopLoop_ = false;
    thread_ = std::thread([this] {
        clockid_t cid{};
        if (::pthread_getcpuclockid(::pthread_self(), &cid) == 0) {
            loopClock_ = static_cast<std::int64_t>(cid);
            // Set after the id, so a reader that sees the flag also sees a valid loopClock_.
            haveLoopClock_ = true;
        }
        run([] { return true; });
    });
}

void Simulator::stop() {
    stopLoop_ = true;
    if (thread_.joinable()) thread_.join();
}

double Simulator::loopCpuSeconds() const {
    // A joined thread's clock can no longer be read, so the result is 0 again after stop.
    if (!haveLoopClock_ || !thread_.joinable()) return 0;
    timespec ts{};
    if (::clock_gettime(static_cast<clockid_t>(loopClock_.load()), &ts) != 0) return 0;
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// --- Endings and views -----------------------------------------------------------------------

void Simulator::quit() {
    std::lock_guard lock(mutex_);
    world_->quit();
    checkEndingLocked();
}

void Simulator::crash() {
    std::lock_guard lock(mutex_);
    world_->crash();
    checkEndingLocked();
}

bool Simulator::cue() {
    std::lock_guard lock(mutex_);
    if (ended_) return false;
    const bool played = world_->playCue();
    checkEndingLocked();
    // Sends what the event produced right away, without waiting for a frame.
    if (!ended_) pumpLocked();
    trace_->flush();
    return played;
}

bool Simulator::ended() const {
    std::lock_guard lock(mutex_);
    return ended_;
}

nlohmann::json Simulator::world() const {
    std::lock_guard lock(mutex_);
    return world_->dump();
}

void Simulator::writeWorld(const std::filesystem::path& file) const {
    // world() takes the lock itself, so it must not be held here. Invalid UTF-8 is replaced, where
    // dump would otherwise throw.
    const std::string text = world().dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text << '\n';
        if (!out) throw std::runtime_error(fmt::format("cannot write {}", tmp.string()));
    }
    // The stream has been closed by now, so its buffer is written out. The temporary file lies in
    // the same folder, so a reader finds either the old file or the new one.
    std::filesystem::rename(tmp, file);
}

void Simulator::writePlot(const std::filesystem::path& file) const {
    std::vector<Track> tracks;
    PlotUser user;
    {
        std::lock_guard lock(mutex_);
        // Copied under the lock and drawn after it, so that a slow plot does not hold up the loop.
        tracks = world_->tracks();
        user = world_->plotUser();
    }
    gf_writePlot(file, tracks, user);
}

// Needs no mutex_, as the trace has its own lock. Empty when the trace is not kept in memory.
std::vector<std::string> Simulator::traceLines() const { return trace_->lines(); }

std::vector<nlohmann::json> Simulator::traceEntries() const {
    std::vector<nlohmann::json> out;
    for (const std::string& line : trace_->lines()) out.push_back(nlohmann::json::parse(line));
    return out;
}

std::uint64_t Simulator::frame() const {
    std::lock_guard lock(mutex_);
    return world_->frame();
}

std::uint64_t Simulator::positionUpdatesApplied() const {
    std::lock_guard lock(mutex_);
    return world_->positionUpdatesApplied();
}

std::uint64_t Simulator::framesSent() const {
    std::lock_guard lock(mutex_);
    return world_->framesSent();
}

// A client that has closed its end still counts until a pump notices.
std::size_t Simulator::connectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

}  // namespace qdx::sim
