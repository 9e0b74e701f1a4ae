// Sleeping on the connection until the simulator sends something: what ends a wait, what it
// answers, and what the dispatch then finds.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <thread>

#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fmt/format.h>

#include "sim_fixture.h"

namespace qdx::test {
namespace {

using namespace std::chrono_literals;

// A descriptor of the test's own that it makes readable when it likes.
class EventFd {
public:
    EventFd() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~EventFd() { ::close(fd_); }
    EventFd(const EventFd&) = delete;
    EventFd& operator=(const EventFd&) = delete;
    int fd() const { return fd_; }
    void signal() const {
        const std::uint64_t one = 1;
        ASSERT_EQ(::write(fd_, &one, sizeof one), static_cast<ssize_t>(sizeof one));
    }

private:
    int fd_;
};

// Whether the thread sleeps in poll() now: then a wait has really begun.
bool lf_inPoll(pid_t tid) {
    std::ifstream in(fmt::format("/proc/self/task/{}/syscall", tid));
    long number = -1;
    if (!(in >> number)) return false;
#ifdef SYS_poll
    if (number == SYS_poll) return true;
#endif
    return number == SYS_ppoll;
}

class WaitTest : public SimTest {
public:
    sim::Simulator& sim() { return *sim_; }

protected:
    // Open, set-up and the first frame handled: nothing is left to dispatch.
    void connect(TestClient& c) {
        startSim();
        openAndDefine(c);
        ASSERT_EQ(c.dispatch(), S_OK);
        c.take();
    }
};

TEST_F(WaitTest, EndsWithNothingWhenTheTimeIsUpAndTheRecordsComeLater) {
    TestClient c;
    connect(c);
    EXPECT_EQ(SimConnect_WaitForMessage(c.handle(), 30), S_FALSE);
    EXPECT_EQ(SimConnect_WaitForMessage(c.handle(), 0), S_FALSE);
    sim_->step();
    EXPECT_EQ(SimConnect_WaitForMessage(c.handle(), 0), S_OK);
    ASSERT_EQ(c.dispatch(), S_OK);
    EXPECT_EQ(gf_ofId(c.take(), SIMCONNECT_RECV_ID_EVENT_FRAME).size(), 1u);
    // Everything was handed over: the next wait sleeps again.
    EXPECT_EQ(SimConnect_WaitForMessage(c.handle(), 10), S_FALSE);
}

TEST_F(WaitTest, FailsOnAHandleThatIsNoConnection) {
    EXPECT_EQ(SimConnect_WaitForMessage(nullptr, 10), E_FAIL);
    EXPECT_EQ(SimConnect_WaitForMessage(reinterpret_cast<HANDLE>(0x1234), 10), E_FAIL);
    TestClient c;
    connect(c);
    ASSERT_EQ(c.close(), S_OK);
    EXPECT_EQ(SimConnect_WaitForMessage(c.handle(), 10), E_FAIL);
}

// What happens while another thread sleeps on the connection with a limit far beyond the
// test's patience; each of these must end the wait by itself.
struct WakeCase {
    std::string name;
    std::function<void(WaitTest&, TestClient&, const EventFd&)> act;
    HRESULT waitResult;
    HRESULT dispatchResult;
    std::size_t frames;  // frame records the dispatch then hands over
};

void PrintTo(const WakeCase& k, std::ostream* os) { *os << k.name; }

class WaitWakeTest : public WaitTest, public ::testing::WithParamInterface<WakeCase> {};

TEST_P(WaitWakeTest, EndsTheWait) {
    const WakeCase& k = GetParam();
    TestClient c;
    connect(c);
    EventFd wake;
    std::atomic<pid_t> tid{0};
    std::atomic<bool> ended{false};
    HRESULT result = E_FAIL;
    std::thread waiter([&] {
        tid = ::gettid();
        result = SimConnect_WaitForMessage(c.handle(), 10 * 60 * 1000, wake.fd());
        ended = true;
    });
    const bool asleep = waitFor([&] { return ended.load() || (tid.load() != 0 && lf_inPoll(tid.load())); });
    const bool endedEarly = ended.load();
    if (asleep && !endedEarly) k.act(*this, c, wake);
    const bool woke = asleep && !endedEarly && waitFor([&] { return ended.load(); });
    if (!ended.load()) (void)SimConnect_Close(c.handle());  // lets the thread go before the test fails
    waiter.join();
    ASSERT_TRUE(asleep);
    ASSERT_FALSE(endedEarly);
    ASSERT_TRUE(woke);
    EXPECT_EQ(result, k.waitResult);
    EXPECT_EQ(c.dispatch(), k.dispatchResult);
    EXPECT_EQ(gf_ofId(c.take(), SIMCONNECT_RECV_ID_EVENT_FRAME).size(), k.frames);
}

INSTANTIATE_TEST_SUITE_P(
    Wakes, WaitWakeTest,
    ::testing::Values(
        WakeCase{"AFrame", [](WaitTest& t, TestClient&, const EventFd&) { t.sim().step(); }, S_OK, S_OK, 1},
        WakeCase{"TheCallersDescriptor", [](WaitTest&, TestClient&, const EventFd& w) { w.signal(); }, S_FALSE, S_OK, 0},
        WakeCase{"ACloseOnAnotherThread",
                 [](WaitTest&, TestClient& c, const EventFd&) { ASSERT_EQ(SimConnect_Close(c.handle()), S_OK); }, S_OK,
                 E_FAIL, 0},
        WakeCase{"ASimulatorCrash", [](WaitTest& t, TestClient&, const EventFd&) { t.sim().crash(); }, S_OK, E_FAIL, 0},
        WakeCase{"ASimulatorQuit", [](WaitTest& t, TestClient&, const EventFd&) { t.sim().quit(); }, S_OK, E_FAIL, 0}),
    [](const ::testing::TestParamInfo<WakeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace qdx::test
