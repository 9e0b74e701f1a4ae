#pragma once
// The status model behind the main window: texts, counters, flags and lamps that the
// session, the readers, the simulator link, the engine and the scans write and that the
// window's paint shows. A writer changes a field and then invalidates the band that
// shows it; the window thread repaints. Texts are replaced and read under messageMutex;
// everything else is atomic.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "core/screen_types.h"

namespace qdx {

namespace palette {
inline constexpr Rgb black{0, 0, 0};
inline constexpr Rgb white{255, 255, 255};
inline constexpr Rgb red{255, 0, 0};
inline constexpr Rgb lightBlue{153, 204, 255};
inline constexpr Rgb green{50, 205, 50};
inline constexpr Rgb yellow{255, 255, 0};
inline constexpr Rgb grey{160, 160, 160};
}  // namespace palette

namespace bands {
inline constexpr Rect title{0, 0, 880, 28};
inline constexpr Rect status{0, 28, 880, 112};
inline constexpr Rect options{0, 112, 880, 392};
inline constexpr Rect counts{0, 392, 880, 448};
inline constexpr Rect message{0, 448, 880, 476};
inline constexpr Rect simLamp{397, 30, 425, 112};
inline constexpr Rect rtLamp{425, 30, 453, 112};
}  // namespace bands

struct LineSegment {
    Point from;
    Point to;
};

// The black lines between the rows of the options band.
inline constexpr std::array<LineSegment, 7> separatorLines{{
    {{0, 140}, {880, 140}},
    {{0, 168}, {642, 168}},
    {{0, 196}, {642, 196}},
    {{0, 224}, {880, 224}},
    {{0, 252}, {642, 252}},
    {{0, 280}, {642, 280}},
    {{0, 308}, {880, 308}},
}};

enum class LampState : std::int32_t {
    Receiving = 1,        // green
    ConnectedNoData = 2,  // yellow
    Hidden = 3,           // not started or stopped
};

class MainWindowState {
public:
    MainWindowState();
    virtual ~MainWindowState() = default;
    MainWindowState(const MainWindowState&) = delete;
    MainWindowState& operator=(const MainWindowState&) = delete;

    using TextField = std::string MainWindowState::*;
    // Replaces a text under messageMutex (held only for the replacement), then
    // invalidates the band that shows it.
    void writeText(TextField field, std::string_view value, const Rect& band);
    std::string readText(TextField field);
    // Stores a number, flag or lamp and invalidates the band only when the value changed.
    template <class T>
    void writeValue(std::atomic<T> MainWindowState::*field, T value, const Rect& band) {
        if ((this->*field).exchange(value) != value) invalidate(band);
    }
    // Asks the window to repaint a band; nothing happens before the window exists.
    void invalidate(const Rect& band, bool erase = true) const;
    // Back to the start values of a session (the fields marked so); the others keep theirs.
    void resetSessionState();

    // The lamps: Sim green with the simulator connected, the flight running and a user
    // aircraft title, yellow when only connected, red otherwise; RT black before the
    // RealTraffic connection starts, then green while logged in, else red.
    Rgb simLampColour();
    Rgb rtLampColour() const;

    std::mutex messageMutex;

    // Texts: under messageMutex.
    std::string infoText;
    std::string errorText;
    std::string userAircraftTitle;
    std::string parkAirportName;
    std::string standFilePublisher;
    std::string qualityFactorText;
    std::string simulatorText;
    std::string rtLicenceLine;
    std::string userStand;
    std::int32_t infoStamp = 0;  // under messageMutex

    std::atomic<float> avgStaticParkedHours{-1.0f};
    std::atomic<float> avgLiveParkedHours{-1.0f};
    std::atomic<std::uint64_t> liveCount{0};
    std::atomic<std::uint64_t> simaddonCount{0};
    std::atomic<std::uint64_t> thirdpartyCount{0};
    std::atomic<std::uint64_t> liveryCount{0};
    std::atomic<std::uint64_t> parkedLiveCount{0};
    std::atomic<std::uint64_t> staticCount{0};
    std::atomic<std::uint64_t> standCount{0};
    const std::int32_t countsRowY = 399;
    std::atomic<std::int32_t> maxParkPercent{0};
    std::atomic<std::int32_t> qnh{0};
    std::atomic<std::int32_t> maxStaticCount{0};
    std::atomic<std::int32_t> minutesToParkUpdate{0};
    std::atomic<std::int32_t> secondsCounter{0};
    std::atomic<std::int32_t> standUpdates{0};
    std::atomic<std::uint64_t> waitingStatics{0};
    std::atomic<bool> handmadeStandFile{false};
    std::atomic<bool> rtNotStarted{true};
    std::atomic<bool> authenticated{false};
    std::atomic<bool> standFileLoaded{false};
    std::atomic<bool> simConnected{false};
    std::atomic<bool> flightRunning{false};
    std::atomic<bool> userModelKnown{true};
    std::atomic<bool> softSearch{false};
    std::atomic<bool> weekSearch{false};
    std::atomic<bool> reservedStandFound{false};
    std::atomic<bool> timeShiftEnabled{true};
    std::atomic<LampState> trafficLamp{LampState::Hidden};
    std::atomic<LampState> weatherLamp{LampState::Hidden};
    std::atomic<bool> ready{false};  // set last by the constructor
};

MainWindowState& gf_windowState();

// The window installs how a band is invalidated (from any thread, never blocking);
// nullptr while no window exists.
using InvalidateFn = void (*)(const Rect& band, bool erase);
void gf_setInvalidateHook(InvalidateFn fn);

}  // namespace qdx
