/*
 * Holds the state the window shows and that several threads share. Texts and infoStamp are guarded
 * by messageMutex, while counters, flags and lamp states are atomics read one by one. Writers
 * change a value and then ask for a repaint of its band through invalidate.
 */
#include "app/main_window_state.h"

namespace qdx {

MainWindowState mainWindowState;

MainWindowState::MainWindowState() { ready.store(true); }

MainWindowState::~MainWindowState() {
    hdc = nullptr;
    hwnd.store(nullptr);
}

// The field is passed as a member pointer, so one locked path serves every text. The lock is
// released before the repaint is requested.
void MainWindowState::writeText(std::string MainWindowState::*field, std::string_view value, const Rect& band) {
    {
        std::lock_guard lock(messageMutex);
        this->*field = std::string(value);
    }
    invalidate(band);
}

// Returns a copy made under the lock, so the caller can use it after another thread changes the
// field.
std::string MainWindowState::readText(std::string MainWindowState::*field) {
    std::lock_guard lock(messageMutex);
    return this->*field;
}

void MainWindowState::invalidate(const Rect& band, bool erase) const {
    // Without a window the request is simply dropped; the pointer is loaded once, so the test and
    // the call use the same one.
    if (UiPort* ui = hwnd.load()) ui->invalidate(band, erase);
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
    // -1 sets "no average yet" apart from a real average of 0 hours.
    avgStaticParkedHours.store(-1.0F);
    avgLiveParkedHours.store(-1.0F);
    liveCount.store(0);
    parkedLiveCount.store(0);
    staticCount.store(0);
    standCount.store(0);
    qnh.store(0);
    maxStaticCount.store(0);
    secondsCounter.store(0);
    standUpdates.store(0);
    handmadeStandFile.store(false);
    rtNotStarted.store(true);
    authenticated.store(false);
    standFileLoaded.store(false);
    simConnected.store(false);
    flightRunning.store(false);
    userModelKnown.store(true);
    softSearch.store(false);
    weekSearch.store(false);
    timeShiftEnabled.store(true);
    trafficLamp.store(LampState::Hidden);
    weatherLamp.store(LampState::Hidden);
    invalidate({0, 0, clientWidth, clientHeight});
}

Rgb MainWindowState::simLampColour() {
    if (!simConnected.load()) return palette::red;
    bool titled = false;
    {
        std::lock_guard lock(messageMutex);
        titled = !userAircraftTitle.empty();
    }
    // Green needs a running flight and a known aircraft title; connected with either one lacking
    // gives yellow.
    return flightRunning.load() && titled ? palette::green : palette::yellow;
}

Rgb MainWindowState::rtLampColour() const {
    if (rtNotStarted.load()) return palette::black;
    return authenticated.load() ? palette::green : palette::red;
}

}  // namespace qdx
