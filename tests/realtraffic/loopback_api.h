#pragma once
// A scripted RealTraffic API on loopback for the tests: an HTTP server on an ephemeral port
// of 127.0.0.1 that answers each path with the replies a test queued and keeps every request
// it received. A raw socket listener serves the broken replies that a well-behaved HTTP
// server cannot send (a closed connection, a cut body).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <zlib.h>

namespace qdx::test {

struct ReceivedRequest {
    std::string path;
    std::string body;
    httplib::Headers headers;
    int remotePort = -1;

    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
    bool hasHeader(const std::string& name) const { return headers.count(name) > 0; }
};

struct ScriptedReply {
    std::string body;
    std::chrono::milliseconds delay{0};
    bool gzip = false;
};

inline std::string gf_gzip(const std::string& plain) {
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
    std::string out(compressBound(static_cast<uLong>(plain.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(plain.data()));
    z.avail_in = static_cast<uInt>(plain.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

class LoopbackApi {
public:
    LoopbackApi() {
        for (const char* path : {"/v4/auth", "/v4/deauth", "/v4/traffic", "/v4/nearestmetar", "/v4/weather"}) {
            server_.Post(path, [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        }
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        // stop() does nothing before the server runs, so the test must not end before that.
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~LoopbackApi() {
        {
            std::lock_guard lock(mutex_);
            closing_ = true;
        }
        wake_.notify_all();
        server_.stop();
        thread_.join();
    }
    LoopbackApi(const LoopbackApi&) = delete;
    LoopbackApi& operator=(const LoopbackApi&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

    void queue(const std::string& path, ScriptedReply reply) {
        std::lock_guard lock(mutex_);
        replies_[path].push_back(std::move(reply));
    }
    void queue(const std::string& path, const std::string& body) { queue(path, ScriptedReply{body}); }

    std::vector<ReceivedRequest> requests() {
        std::lock_guard lock(mutex_);
        return received_;
    }

private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        ScriptedReply reply{R"({"status":999,"message":"nothing scripted"})"};
        {
            std::unique_lock lock(mutex_);
            received_.push_back({req.path, req.body, req.headers, req.remote_port});
            auto& q = replies_[req.path];
            if (!q.empty()) {
                reply = std::move(q.front());
                q.pop_front();
            }
            // A slow server; the wait ends early when the test is over.
            wake_.wait_for(lock, reply.delay, [this] { return closing_; });
        }
        if (reply.gzip) {
            // A type the server would not compress a second time.
            res.set_header("Content-Encoding", "gzip");
            res.set_content(gf_gzip(reply.body), "application/octet-stream");
        } else {
            res.set_content(reply.body, "application/json");
        }
    }

    httplib::Server server_;
    int port_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool closing_ = false;
    std::map<std::string, std::deque<ScriptedReply>> replies_;
    std::vector<ReceivedRequest> received_;
};

// Accepts connections on an ephemeral loopback port and answers each with the same raw
// bytes (possibly none), then closes it.
class RawReplyServer {
public:
    explicit RawReplyServer(std::string bytes) : bytes_(std::move(bytes)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~RawReplyServer() {
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    RawReplyServer(const RawReplyServer&) = delete;
    RawReplyServer& operator=(const RawReplyServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    void serve() {
        for (;;) {
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0) return;
            // Read the request head and whatever body came with it.
            std::string in;
            char buf[4096];
            timeval tv{0, 200000};
            ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            while (in.find("\r\n\r\n") == std::string::npos) {
                const auto n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                in.append(buf, static_cast<std::size_t>(n));
            }
            if (!bytes_.empty()) ::send(c, bytes_.data(), bytes_.size(), MSG_NOSIGNAL);
            ::close(c);
        }
    }

    std::string bytes_;
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

}  // namespace qdx::test
