/*
 * Holds the status that the window paints and turns changes into repaint requests. writeText
 * stores a text under messageMutex and then calls invalidate, which forwards the band to a hook
 * kept in an atomic pointer, or does nothing while that pointer is null. The lamp colours are not
 * stored but worked out from the flags at each call. gf_windowState hands out the one shared
 * instance, built on first use.
 */
#include "core/window_state.h"

namespace qdx {
namespace {
std::atomic<InvalidateFn> lf_invalidate{nullptr};
}  // namespace

MainWindowState::MainWindowState() { ready.store(true, std::memory_order_release); }

void MainWindowState::writeText(TextField field, std::string_view value, const Rect& band) {
    {
        std::lock_guard lock(messageMutex);
        this->*field = std::string(value);
    }
    // The lock is already released here, so a hook that leads back to readText cannot block on
    // messageMutex, which is not recursive.
    invalidate(band);
}

std::string MainWindowState::readText(TextField field) {
    std::lock_guard lock(messageMutex);
    return this->*field;
}

void MainWindowState::invalidate(const Rect& band, bool erase) const {
    if (auto fn = lf_invalidate.load(std::memory_order_acquire)) fn(band, erase);
}

Rgb MainWindowState::simLampColour() {
    if (!simConnected.load()) return palette::red;
    bool titled = false;
    {
        std::lock_guard lock(messageMutex);
        titled = !userAircraftTitle.empty();
    }
    return flightRunning.load() && titled ? palette::green : palette::yellow;
}

Rgb MainWindowState::rtLampColour() const {
    if (rtNotStarted.load()) return palette::black;
    return authenticated.load() ? palette::green : palette::red;
}

void MainWindowState::resetSessionState() {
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
    // These atomics change one by one outside the lock, so a paint during the reset may show old
    // and new values mixed; the invalidate of the whole client area at the end replaces that
    // picture.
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
    invalidate({0, 0, clientWidth, clientHeight});
}

MainWindowState& gf_windowState() {
    static MainWindowState state;
    return state;
}

void gf_setInvalidateHook(InvalidateFn fn) { lf_invalidate.store(fn, std::memory_order_release); }

}  // namespace qdx
