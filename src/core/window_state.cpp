#include "core/window_state.h"

namespace qdx {
namespace {
std::atomic<InvalidateFn> lf_invalidate{nullptr};
}  // namespace

MainWindowState::MainWindowState() { ready.store(true, std::memory_order_release); }

void MainWindowState::setText(TextField field, std::string value) {
    std::lock_guard lock(messageMutex);
    this->*field = std::move(value);
}

std::string MainWindowState::text(TextField field) {
    std::lock_guard lock(messageMutex);
    return this->*field;
}

void MainWindowState::invalidate(const Rect& band, bool erase) {
    if (auto fn = lf_invalidate.load(std::memory_order_acquire)) fn(band, erase);
}

void MainWindowState::setCount(std::atomic<std::uint64_t>& counter, std::uint64_t value, const Rect& band) {
    if (counter.exchange(value) != value) invalidate(band);
}

void MainWindowState::resetForRestart() {
    {
        std::lock_guard lock(messageMutex);
        infoText.clear();
        errorText.clear();
        userAircraftTitle.clear();
        parkAirportName.clear();
        standFilePublisher.clear();
        qualityFactorText.clear();
        simulatorText.clear();
        rtLicenceLine.clear();
        userStand.clear();
        infoStamp = 0;
    }
    avgStaticParkedHours = -1.0f;
    avgLiveParkedHours = -1.0f;
    liveCount = 0;
    parkedLiveCount = 0;
    staticCount = 0;
    standCount = 0;
    qnh = 0;
    maxStaticCount = 0;
    secondsCounter = 0;
    standUpdates = 0;
    handmadeStandFile = false;
    rtNotStarted = true;
    authenticated = false;
    standFileLoaded = false;
    simConnected = false;
    flightRunning = false;
    userModelKnown = true;
    softSearch = false;
    weekSearch = false;
    timeShiftEnabled = true;
    trafficLamp = LampState::Hidden;
    weatherLamp = LampState::Hidden;
}

MainWindowState& gf_windowState() {
    static MainWindowState state;
    return state;
}

void gf_setInvalidateHook(InvalidateFn fn) { lf_invalidate.store(fn, std::memory_order_release); }

}  // namespace qdx
