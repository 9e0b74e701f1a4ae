// Opening, closing and losing the connection; where the socket is and who may use it.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include "sim_fixture.h"

namespace qdx::test {
namespace {

TEST_F(SimTest, OpenFailsWhileNoSimulatorListens) {
    std::filesystem::create_directory(tmp_ / "sim");
    // The mode is set to owner-only because the library also refuses a folder that others may
    // enter. With that ruled out, the failure below can only come from nobody listening.
    std::filesystem::permissions(tmp_ / "sim", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    // A non-null start value shows that a failed open clears the handle instead of leaving it as
    // it was.
    HANDLE h = reinterpret_cast<HANDLE>(1);
    EXPECT_EQ(SimConnect_Open(&h, "VLMR_P3D", nullptr, 0, nullptr, 0), E_FAIL);
    EXPECT_EQ(h, nullptr);
    EXPECT_LT(E_FAIL, 0);
    // HRESULT is signed, so the code has to be negative for callers that test for less than zero.
    // The cast compares the same bits as an unsigned value.
    EXPECT_EQ(static_cast<std::uint32_t>(E_FAIL), 0x80004005u);
    EXPECT_EQ(SimConnect_Open(nullptr, "VLMR_P3D", nullptr, 0, nullptr, 0), E_FAIL);
}

TEST_F(SimTest, OpenRecordComesFirstWithNameAndVersion) {
    json s = gf_baseScenario();
    // The scenario holds each registered sign as text in Unicode, while the record is expected to
    // carry one byte for it.
    s["simulator"]["name"] = "Lockheed Martin\u00AE Prepar3D\u00AE v5";
    s["simulator"]["version"] = {5, 4, 9, 27813};
    startSim(s);
    TestClient c;
    ASSERT_EQ(c.open(), S_OK);
    // The subscription makes the simulator send a second record, so finding the open record at
    // index 0 says something about order.
    ASSERT_EQ(SimConnect_SubscribeToSystemEvent(c.handle(), 201, "Sim"), S_OK);
    sim_->pump();
    ASSERT_EQ(c.dispatch(), S_OK);
    const auto got = c.take();
    ASSERT_GE(got.size(), 2u);
    ASSERT_EQ(got[0].id(), SIMCONNECT_RECV_ID_OPEN);
    EXPECT_EQ(got[0].size, sizeof(SIMCONNECT_RECV_OPEN));
    const auto& open = got[0].as<SIMCONNECT_RECV_OPEN>();
    // Sent in the simulator's narrow code page: the registered sign is the one byte 0xAE.
    EXPECT_EQ(gf_simConnectText(open.szApplicationName), "Lockheed Martin\xAE Prepar3D\xAE v5");
    EXPECT_EQ(open.dwApplicationVersionMajor, 5u);
    EXPECT_EQ(open.dwApplicationVersionMinor, 4u);
    EXPECT_EQ(open.dwApplicationBuildMajor, 9u);
    EXPECT_EQ(open.dwApplicationBuildMinor, 27813u);
    EXPECT_EQ(sim_->world()["clients"][0]["name"], "VLMR_P3D");
}

TEST_F(SimTest, ApplicationNameFillingItsWholeFieldIsReadBounded) {
    json s = gf_baseScenario();
    // Two hex digits make one byte, so 600 digits '4' give 300 bytes of 0x44. The 256-byte field
    // is then full and has no terminating zero, and the text must be read by the field's size: 256
    // letters are expected, with none taken from the members behind it.
    s["simulator"]["nameHex"] = std::string(2 * 300, '4');  // 300 bytes 'D', more than the field holds
    startSim(s);
    TestClient c;
    ASSERT_EQ(c.open(), S_OK);
    sim_->pump();
    ASSERT_EQ(c.dispatch(), S_OK);
    const auto opens = gf_ofId(c.take(), SIMCONNECT_RECV_ID_OPEN);
    ASSERT_EQ(opens.size(), 1u);
    EXPECT_EQ(gf_simConnectText(opens[0].as<SIMCONNECT_RECV_OPEN>().szApplicationName), std::string(256, 'D'));
}

TEST_F(SimTest, SimSubscriptionTellsAtOnceWhetherTheFlightRuns) {
    for (bool running : {true, false}) {
        SCOPED_TRACE(running);
        json s = gf_baseScenario();
        s["running"] = running;
        startSim(s);
        TestClient c;
        ASSERT_EQ(c.open(), S_OK);
        ASSERT_EQ(SimConnect_SubscribeToSystemEvent(c.handle(), 201, "sim"), S_OK);  // any case
        sim_->pump();  // no frame needed
        ASSERT_EQ(c.dispatch(), S_OK);
        const auto events = gf_ofId(c.take(), SIMCONNECT_RECV_ID_EVENT);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].as<SIMCONNECT_RECV_EVENT>().uEventID, 201u);
        EXPECT_EQ(events[0].as<SIMCONNECT_RECV_EVENT>().dwData, running ? 1u : 0u);
        // The simulator must be gone before the next round starts one on the same socket path,
        // because a second one is refused while the first still listens.
        sim_.reset();
    }
}

TEST_F(SimTest, TheProgramsSetUpRaisesNoExceptionAndIsTracedInOrder) {
    startSim();
    TestClient c;
    ASSERT_EQ(c.open(), S_OK);
    gf_defineProgramData(c.handle());
    sim_->step();
    ASSERT_EQ(c.dispatch(), S_OK);
    EXPECT_TRUE(gf_exceptions(c.received()).empty());

    std::vector<std::string> calls;
    std::uint32_t lastPacket = 0;
    for (const auto& e : sim_->traceEntries()) {
        // The trace holds other entries besides the calls that came in from the client. Only the
        // incoming ones have consecutive packet ids to check.
        if (e["dir"] != "in") continue;
        calls.push_back(e["call"]);
        EXPECT_EQ(e["packet"].get<std::uint32_t>(), lastPacket + 1);  // ids count 1, 2, ...
        lastPacket = e["packet"];
    }
    // Open is 1 call and the subscriptions are 6, so the first data definition is at index 1 + 6 =
    // 7. The sum is 74, which puts the priority call at index 73. Adding a call to the set-up
    // means changing the matching term here.
    ASSERT_EQ(calls.size(), 1u + 6 + 33 + 17 + 16 + 1);
    EXPECT_EQ(calls[0], "Open");
    EXPECT_EQ(calls[1], "SubscribeToSystemEvent");
    EXPECT_EQ(calls[7], "AddToDataDefinition");
    EXPECT_EQ(calls.back(), "SetNotificationGroupPriority");
    // Client and simulator count packets separately. Equal totals mean that the client's ids can
    // be used to match an exception to the call that caused it.
    EXPECT_EQ(c.lastPacket(), lastPacket);
}

TEST_F(SimTest, UnknownNamesComeBackAsExceptionsWithTheSendIdAndIndex) {
    startSim();
    TestClient c;
    ASSERT_EQ(c.open(), S_OK);
    struct Case {
        std::function<HRESULT(HANDLE)> call;
        // Position of the refused argument, counted from zero with the handle as 0. In
        // AddToDataDefinition the variable name is therefore 2, the unit 3 and the data type 4.
        DWORD index;
    };
    const Case cases[] = {
        {[](HANDLE h) { return SimConnect_SubscribeToSystemEvent(h, 250, "NoSuchEvent"); }, 2},
        {[](HANDLE h) { return SimConnect_AddToDataDefinition(h, 450, "PLANE WINGSPAN", "feet"); }, 2},
        {[](HANDLE h) { return SimConnect_AddToDataDefinition(h, 450, "Plane Altitude", "furlongs"); }, 3},
        {[](HANDLE h) { return SimConnect_AddToDataDefinition(h, 450, "Plane Altitude", "degree"); }, 3},
        {[](HANDLE h) {
             return SimConnect_AddToDataDefinition(h, 450, "ATC ID", nullptr, SIMCONNECT_DATATYPE_FLOAT64);
         },
         4},
        {[](HANDLE h) { return SimConnect_MapClientEventToSimEvent(h, 250, "EJECT_PILOT"); }, 2},
    };
    for (const auto& k : cases) {
        ASSERT_EQ(k.call(c.handle()), S_OK);  // accepted locally, refused by the simulator
        // Read before anything else is sent, since each further call would move the last packet id
        // on and the comparison with dwSendID would fail.
        const DWORD sendId = c.lastPacket();
        sim_->pump();
        ASSERT_EQ(c.dispatch(), S_OK);
        // Taking the records empties the client's list, so each round sees just the exception of
        // its own call.
        const auto ex = gf_exceptions(c.take());
        ASSERT_EQ(ex.size(), 1u) << sendId;
        EXPECT_EQ(ex[0].dwException, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED);
        EXPECT_EQ(ex[0].dwSendID, sendId);
        EXPECT_EQ(ex[0].dwIndex, k.index);
    }
}

TEST_F(SimTest, CloseKillsTheHandleAndRemovesTheClientsObjects) {
    for (bool removeOnClose : {true, false}) {
        SCOPED_TRACE(removeOnClose);
        json s = gf_baseScenario();
        s["ai"]["removeOnClose"] = removeOnClose;
        startSim(s);
        TestClient owner, other;
        openAndDefine(owner);
        openAndDefine(other);
        const SIMCONNECT_DATA_INITPOSITION ip{50.04, 8.57, 0, 0, 0, 90, 1, 0};
        ASSERT_EQ(SimConnect_AICreateNonATCAircraft(owner.handle(), "Airbus A320 Lufthansa", "DLH1", ip, 104), S_OK);
        advance(owner, 3);
        // Reads and discards what the second client has received so far, including news of the
        // aircraft's creation. The add/remove records counted after the close then come from the
        // close alone.
        other.dispatch();
        other.take();
        ASSERT_EQ(sim_->world()["objects"].size(), 1u);

        EXPECT_EQ(owner.close(), S_OK);
        // The old handle value is kept after closing on purpose: every call made with it must
        // return E_FAIL, a second close included.
        const HANDLE dead = owner.handle();
        DWORD id = 0;
        EXPECT_EQ(SimConnect_GetLastSentPacketID(dead, &id), E_FAIL);
        EXPECT_EQ(SimConnect_SubscribeToSystemEvent(dead, 201, "Sim"), E_FAIL);
        EXPECT_EQ(SimConnect_CallDispatch(dead, [](SIMCONNECT_RECV*, DWORD, void*) {}, nullptr), E_FAIL);
        EXPECT_EQ(SimConnect_Close(dead), E_FAIL);
        EXPECT_EQ(SimConnect_Close(nullptr), E_FAIL);

        // Frames have to run before the result can be checked. With removeOnClose the aircraft
        // disappears and the other client gets one remove record; without it the object stays and
        // no record is sent.
        const auto seen = advance(other);
        EXPECT_EQ(sim_->world()["objects"].size(), removeOnClose ? 0u : 1u);
        EXPECT_EQ(gf_ofId(seen, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE).size(), removeOnClose ? 1u : 0u);
        EXPECT_EQ(sim_->world()["clients"].size(), 1u);
        sim_.reset();
    }
}

TEST_F(SimTest, QuitIsDeliveredThenTheConnectionIsGone) {
    json s = gf_baseScenario();
    s["events"] = json::array({{{"atFrame", 3}, {"action", "quit"}}});
    startSim(s);
    TestClient c;
    openAndDefine(c);
    sim_->step(5);
    // The dispatch reports the lost connection by its return value, yet it has already handed over
    // the records that arrived before, with quit as the last. A caller must process these records
    // even when the call fails.
    EXPECT_EQ(c.dispatch(), E_FAIL);
    const auto got = c.take();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back().id(), SIMCONNECT_RECV_ID_QUIT);
    EXPECT_TRUE(sim_->ended());
    EXPECT_EQ(SimConnect_TransmitClientEvent(c.handle(), 0, 208, 1, 301, 0), E_FAIL);
    EXPECT_EQ(c.dispatch(), E_FAIL);
    // An orderly quit removes the socket file. After a crash it stays behind, as the next test
    // shows.
    EXPECT_FALSE(std::filesystem::exists(socket_));
    TestClient again;
    EXPECT_EQ(again.open(), E_FAIL);
}

TEST_F(SimTest, CrashDropsTheConnectionWithoutQuit) {
    json s = gf_baseScenario();
    s["events"] = json::array({{{"atFrame", 2}, {"action", "crash"}}});
    startSim(s);
    TestClient c;
    openAndDefine(c);
    // The crash comes at frame 2, so three steps run past it. The client learns of it only from
    // the failing dispatch, with no quit record to announce it.
    sim_->step(3);
    EXPECT_EQ(c.dispatch(), E_FAIL);
    EXPECT_TRUE(gf_ofId(c.take(), SIMCONNECT_RECV_ID_QUIT).empty());
    EXPECT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 109, 403, 0, SIMCONNECT_PERIOD_ONCE), E_FAIL);
    // The socket file of the dead simulator stays, but nobody answers on it.
    EXPECT_TRUE(std::filesystem::exists(socket_));
    TestClient again;
    EXPECT_EQ(again.open(), E_FAIL);
    // A new simulator takes over the stale socket.
    sim_.reset();
    startSim();
    EXPECT_EQ(again.open(), S_OK);
}

TEST_F(SimTest, ScriptedFailureMakesTheChosenCallFailLocally) {
    json s = gf_baseScenario();
    // The count says how many calls fail, and without it one call does. The call may be named with
    // or without the SimConnect_ prefix.
    s["events"] = json::array({{{"atFrame", 1}, {"action", "failCall"}, {"call", "TransmitClientEvent"}, {"count", 2}},
                               {{"atFrame", 3}, {"action", "failCall"}, {"call", "SimConnect_CallDispatch"}}});
    startSim(s);
    TestClient c;
    ASSERT_EQ(c.open(), S_OK);
    gf_defineProgramData(c.handle());
    sim_->step();
    // This dispatch brings the scripted failure to the client. It has to run before the transmits,
    // because the failure is applied on the client's side and not by the simulator.
    ASSERT_EQ(c.dispatch(), S_OK);
    const DWORD before = c.lastPacket();
    EXPECT_EQ(SimConnect_TransmitClientEvent(c.handle(), 0, 208, 1, 301, 0), E_FAIL);
    EXPECT_EQ(SimConnect_TransmitClientEvent(c.handle(), 0, 208, 1, 301, 0), E_FAIL);
    EXPECT_EQ(c.lastPacket(), before);  // a call that failed locally sent nothing
    EXPECT_EQ(SimConnect_TransmitClientEvent(c.handle(), 0, 208, 1, 301, 0), S_OK);
    EXPECT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 109, 403, 0, SIMCONNECT_PERIOD_ONCE), S_OK);
    // One frame has run already, so two more reach frame 3, where the failure of CallDispatch is
    // set. The three dispatches below then give success, failure and success.
    sim_->step(2);
    EXPECT_EQ(c.dispatch(), S_OK);  // the failure is learned here and applies to the next one
    EXPECT_EQ(c.dispatch(), E_FAIL);
    EXPECT_EQ(c.dispatch(), S_OK);
}

TEST_F(SimTest, ScriptedExceptionsCarryNumberSendIdAndIndex) {
    // Each pair is an exception number and the index it must carry. The eight pairs take one frame
    // each, from 2 to 9, so the ten frames run below cover them all.
    const std::pair<DWORD, DWORD> numbers[] = {{3, 0}, {5, 7}, {11, 0}, {19, 5}, {22, 1}, {23, 2}, {24, 1}, {99, 0}};
    json s = gf_baseScenario();
    json events = json::array();
    std::uint64_t frame = 2;
    for (const auto& [n, index] : numbers)
        events.push_back({{"atFrame", frame++}, {"action", "exception"}, {"number", n}, {"index", index}});
    s["events"] = events;
    startSim(s);
    TestClient c;
    openAndDefine(c);
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 109, 403, 0, SIMCONNECT_PERIOD_ONCE), S_OK);
    // A scripted exception belongs to no particular call and carries the id of the last packet
    // received from the client. Nothing may be sent between here and the check, or the ids would
    // differ.
    const DWORD last = c.lastPacket();
    const auto ex = gf_exceptions(advance(c, 10));
    ASSERT_EQ(ex.size(), std::size(numbers));
    for (std::size_t i = 0; i < ex.size(); ++i) {
        EXPECT_EQ(ex[i].dwException, numbers[i].first);
        EXPECT_EQ(ex[i].dwIndex, numbers[i].second);
        EXPECT_EQ(ex[i].dwSendID, last);
    }
}

// --- Where the socket lives --------------------------------------------------------------------

TEST(SocketPath, DefaultLivesInTheUsersRuntimeFolder) {
    const auto p = gf_defaultSimConnectSocketPath();
    const auto uid = ::getuid();
    const std::filesystem::path runtime = fmt::format("/run/user/{}", uid);
    // The expected path depends on the machine, so the test makes the same choice as the library.
    // For user id 1000 it is /run/user/1000/vlmr-simconnect/simconnect.sock if that runtime folder
    // exists, otherwise /tmp/vlmr-simconnect-1000/simconnect.sock.
    if (std::filesystem::is_directory(runtime))
        EXPECT_EQ(p, runtime / "vlmr-simconnect" / "simconnect.sock");
    else
        EXPECT_EQ(p, std::filesystem::path(fmt::format("/tmp/vlmr-simconnect-{}", uid)) / "simconnect.sock");
}

TEST(SocketPath, ConfigFileSectionsByIndex) {
    const std::string cfg =
        "; the stand-in\n"
        "[SimConnect]\n"
        "Protocol=Unix\n"
        "Address = /tmp/a/one.sock\n"
        "\n"
        "[SimConnect.1]\n"
        "Address=/tmp/b/two.sock\n"
        "[SimConnect.2]\n"
        "Protocol=Pipe\n"
        "Address=\\\\.\\pipe\\Microsoft Flight Simulator\\SimConnect\n";
    struct Case {
        std::uint32_t index;
        std::optional<std::filesystem::path> want;
    };
    // Index 0 reads the plain [SimConnect] section and index n reads [SimConnect.n]. Section 1 is
    // accepted although it has no Protocol line, section 2 gives no path because its protocol is
    // not Unix, and section 3 does not exist.
    const Case cases[] = {{0, "/tmp/a/one.sock"}, {1, "/tmp/b/two.sock"}, {2, std::nullopt}, {3, std::nullopt}};
    for (const auto& k : cases) EXPECT_EQ(gf_socketPathFromConfig(cfg, k.index), k.want) << k.index;
    EXPECT_EQ(gf_socketPathFromConfig("[Other]\nAddress=/x\n", 0), std::nullopt);
}

TEST_F(SimTest, ConfigFileInTheWorkingFolderNamesTheSocket) {
    startSim();
    gf_setSimConnectSocketPath({});  // no explicit path: the library looks for SimConnect.cfg
    TempDir work;
    ScopedCwd cwd(work.path());
    TestClient none;
    // A simulator may really be running at the default place on the developer's machine, and then
    // open could succeed. The failure is checked only when no such socket exists.
    if (!std::filesystem::exists(gf_defaultSimConnectSocketPath())) {
        EXPECT_EQ(none.open(), E_FAIL);
    }
    writeFile(work / "SimConnect.cfg", "[SimConnect]\nProtocol=Unix\nAddress=" + socket_.string() + "\n");
    TestClient c;
    EXPECT_EQ(c.open(), S_OK);
    sim_->pump();
    EXPECT_EQ(sim_->world()["clients"].size(), 1u);
}

TEST_F(SimTest, SocketIsPrivateToTheUser) {
    startSim();
    struct stat st {};
    ASSERT_EQ(::stat(socket_.parent_path().c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type, which st_mode also holds.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(socket_.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A folder that others may enter is not trusted by the library.
    ::chmod(socket_.parent_path().c_str(), 0755);
    TestClient c;
    EXPECT_EQ(c.open(), E_FAIL);
    ::chmod(socket_.parent_path().c_str(), 0700);
    // The same client succeeds once the mode is back, so the folder's mode alone caused the
    // refusal, and a failed open leaves the client usable.
    EXPECT_EQ(c.open(), S_OK);
}

TEST_F(SimTest, SimulatorRefusesAnOpenFolderAndASecondSimulator) {
    // The folder is made in advance so that the simulator finds it with the wrong mode. The
    // explicit chmod is needed because the umask would normally take write permission away from
    // others.
    std::filesystem::create_directory(tmp_ / "sim");
    ::chmod((tmp_ / "sim").c_str(), 0777);
    EXPECT_THROW(startSim(), std::runtime_error);
    ::chmod((tmp_ / "sim").c_str(), 0700);
    startSim();
    sim::SimulatorOptions o;
    o.socketPath = socket_;
    // The first simulator is still alive here, which is what makes the second one throw. A socket
    // file left by a dead simulator is taken over instead.
    EXPECT_THROW(sim::Simulator(sim::gf_parseScenario(gf_baseScenario()), o), std::runtime_error);
}

// --- Garbage on the socket -----------------------------------------------------------------------

int lf_rawConnect(const std::filesystem::path& p) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The structure is zeroed and at most its size less one is copied, so the path keeps its
    // terminating zero. A longer path would be cut.
    std::strncpy(a.sun_path, p.c_str(), sizeof a.sun_path - 1);
    // EXPECT is used because the ASSERT macros need a function that returns void. The caller owns
    // the returned descriptor and must close it.
    EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
    return fd;
}

TEST_F(SimTest, GarbageFromAClientEndsOnlyThatConnection) {
    startSim();
    TestClient good;
    openAndDefine(good);
    // The binary entries begin with a little-endian size word. The first of them claims 8 bytes,
    // too few for the 16-byte header; the next has a correct size of 16 and is wrong only in its
    // order; the last announces 64 bytes and sends 12. They need explicit lengths, since a string
    // built from the literal alone would stop at the first zero byte.
    const std::string garbage[] = {
        std::string("GET / HTTP/1.1\r\n\r\n"),                                  // not our protocol
        std::string("\x08\x00\x00\x00VLMR\x01\x00\x00\x00\x01\x00\x00\x00", 16),  // size below the header
        std::string("\x10\x00\x00\x00VLMR\x01\x00\x00\x00\x03\x00\x00\x00", 16),  // call before Open
        std::string("\x40\x00\x00\x00VLMR\x01\x00\x00\x00", 12),                  // cut off, then closed
    };
    for (const auto& g : garbage) {
        const int fd = lf_rawConnect(socket_);
        ASSERT_EQ(::send(fd, g.data(), g.size(), MSG_NOSIGNAL), static_cast<ssize_t>(g.size()));
        // Only the cut-off entry needs an end of stream, because until then its missing bytes
        // could still arrive. Shutting just the writing side leaves the socket readable for the
        // recv below.
        if (&g == &garbage[3]) ::shutdown(fd, SHUT_WR);
        sim_->step();
        EXPECT_EQ(sim_->connectionCount(), 1u);
        char b;
        // A result of 0 means end of stream, so this also checks that the simulator sent no reply
        // before closing.
        EXPECT_EQ(::recv(fd, &b, 1, 0), 0);  // closed by the simulator
        ::close(fd);
    }
    int ended = 0;
    for (const auto& e : sim_->traceEntries())
        if (e.value("event", "") == "disconnected") ++ended;
    EXPECT_EQ(ended, 4);
    // The good client is untouched.
    ASSERT_EQ(SimConnect_RequestDataOnSimObject(good.handle(), 109, 403, 0, SIMCONNECT_PERIOD_ONCE), S_OK);
    EXPECT_EQ(gf_ofId(advance(good), SIMCONNECT_RECV_ID_SIMOBJECT_DATA).size(), 1u);
}

// A fake simulator that writes what the test tells it to.
class FakeSimulator {
public:
    explicit FakeSimulator(const std::filesystem::path& socket) {
        // The folder must be private before a client connects, since the library will not open a
        // socket in a folder that others may enter.
        gf_preparePrivateFolder(socket.parent_path());
        listen_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strncpy(a.sun_path, socket.c_str(), sizeof a.sun_path - 1);
        EXPECT_EQ(::bind(listen_, reinterpret_cast<const sockaddr*>(&a), sizeof a), 0);
        // The backlog lets a client's connect finish before accept() is called. The tests run in
        // one thread and depend on this: they open the client first and accept afterwards.
        EXPECT_EQ(::listen(listen_, 4), 0);
    }
    ~FakeSimulator() {
        if (peer_ >= 0) ::close(peer_);
        ::close(listen_);
    }
    void accept() { peer_ = ::accept(listen_, nullptr, nullptr); }
    void write(const std::string& bytes) {
        // A failed ASSERT leaves only this function, and the calling test goes on.
        ASSERT_EQ(::send(peer_, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    void hangUp() {
        ::close(peer_);
        // Marks the descriptor as closed, so that the destructor does not close it a second time.
        peer_ = -1;
    }
    static std::string record(DWORD id, std::vector<DWORD> body, std::optional<DWORD> size = std::nullopt) {
        // The common part is three words: size, the constant 4 and the id. With three body words
        // the size is 12 + 4 * 3 = 24. Passing a size replaces only the stated value, not the
        // bytes written, which is how the tests make records that lie about their length.
        std::vector<DWORD> words{size.value_or(static_cast<DWORD>(12 + 4 * body.size())), 4, id};
        words.insert(words.end(), body.begin(), body.end());
        return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
    }

private:
    int listen_ = -1;
    int peer_ = -1;
};

TEST_F(SimTest, ShortRecordsAreDroppedAndTheRestIsDelivered) {
    FakeSimulator fake(socket_);
    TestClient c;
    ASSERT_EQ(c.open(), S_OK);
    fake.accept();
    const DWORD u = SIMCONNECT_UNUSED;
    // All five records go out in one write, so a single dispatch must split them by their size
    // words. A dropped record must be skipped by exactly its own length, or the ones behind it
    // would be misread.
    fake.write(FakeSimulator::record(SIMCONNECT_RECV_ID_EVENT, {u, 201, 1}) +
               FakeSimulator::record(SIMCONNECT_RECV_ID_EXCEPTION, {3}) +             // shorter than its struct
               FakeSimulator::record(SIMCONNECT_RECV_ID_SIMOBJECT_DATA, {109, 1, 403}) +  // likewise
               FakeSimulator::record(77, {1, 2}) +                                       // unknown: the program logs it
               FakeSimulator::record(SIMCONNECT_RECV_ID_QUIT, {}));
    // Quit is only a record here. The fake simulator keeps its end open, so the dispatch succeeds,
    // unlike after a real quit.
    EXPECT_EQ(c.dispatch(), S_OK);
    const auto got = c.take();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].id(), SIMCONNECT_RECV_ID_EVENT);
    EXPECT_EQ(got[0].as<SIMCONNECT_RECV_EVENT>().uEventID, 201u);
    EXPECT_EQ(got[1].id(), 77u);
    EXPECT_EQ(got[2].id(), SIMCONNECT_RECV_ID_QUIT);
    // The size handed to the callback must agree with the one in the record's header.
    for (const auto& r : got) EXPECT_EQ(r.size, r.rec().dwSize);
}

TEST_F(SimTest, GarbageOrATruncatedRecordEndsTheConnectionCleanly) {
    const std::string good = FakeSimulator::record(SIMCONNECT_RECV_ID_EVENT, {SIMCONNECT_UNUSED, 201, 1});
    struct Case {
        const char* what;
        std::string bytes;
        bool hangUp;
    };
    // The common part takes 12 bytes, so a size of 5 can't be valid. The cut record has 21 of its
    // 24 bytes. Only that case needs the hang-up, because a partial record is no error while the
    // rest may still come; the two bad sizes must end the connection with the peer still there.
    const Case cases[] = {
        {"size below the common part", FakeSimulator::record(SIMCONNECT_RECV_ID_EVENT, {1, 2, 3}, 5), false},
        {"size beyond any record", FakeSimulator::record(SIMCONNECT_RECV_ID_EVENT, {1, 2, 3}, 0x7FFFFFFF), false},
        {"record cut by the end", good.substr(0, good.size() - 3), true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        {
            FakeSimulator fake(socket_);
            TestClient c;
            ASSERT_EQ(c.open(), S_OK);
            fake.accept();
            // The valid record in front shows that the damage does not cost the client what
            // arrived before it.
            fake.write(good + k.bytes);
            if (k.hangUp) fake.hangUp();
            EXPECT_EQ(c.dispatch(), E_FAIL);
            ASSERT_EQ(c.received().size(), 1u);  // what came before is delivered
            EXPECT_EQ(c.received()[0].id(), SIMCONNECT_RECV_ID_EVENT);
            EXPECT_EQ(c.dispatch(), E_FAIL);
            EXPECT_EQ(SimConnect_RequestDataOnSimObject(c.handle(), 109, 403, 0, SIMCONNECT_PERIOD_ONCE), E_FAIL);
            // A broken connection still leaves a handle to close, and closing it succeeds. Only a
            // handle that was already closed gives E_FAIL.
            EXPECT_EQ(c.close(), S_OK);
        }
        // The fake simulator closes its sockets but leaves the file, and bind fails on a path that
        // exists. The inner block ends first, so both sides are gone before the file is removed
        // for the next round.
        std::filesystem::remove(socket_);
    }
}

}  // namespace
}  // namespace qdx::test
