/*
 * Keeps the program's stop state in one atomic word that is changed by compare-and-swap loops.
 * Each loop builds a complete new word from the one it read and retries if another thread got in
 * between, so flags, reason and delay change together. The readers each load the word anew, so two
 * calls in a row may see different states.
 */
#include "core/stop.h"

#include <atomic>

namespace qdx {
namespace {

// Layout of the stop word: bit 0 stopRequested, bit 1 userClosed, bits 8..15 the reason,
// bits 32..63 the restart delay.
constexpr std::uint64_t lf_stopBit = 1;
constexpr std::uint64_t lf_userBit = 2;
std::atomic<std::uint64_t> lf_word{0};

constexpr ExitReason lf_reasonOf(std::uint64_t w) { return static_cast<ExitReason>((w >> 8) & 0xff); }
// The step through int32_t restores the sign of a negative delay.
constexpr int lf_delayOf(std::uint64_t w) { return static_cast<int>(static_cast<std::int32_t>(w >> 32)); }
constexpr std::uint64_t lf_pack(std::uint64_t flags, ExitReason r, int delay) {
    // For NewSettings with a delay of 5 and the stop bit, the word is 0x0000000500000301. The
    // unsigned casts stop a negative delay from spreading ones over the other fields.
    return flags | (static_cast<std::uint64_t>(static_cast<std::uint8_t>(r)) << 8) |
           (static_cast<std::uint64_t>(static_cast<std::uint32_t>(delay)) << 32);
}

}  // namespace

std::string_view gf_exitReasonText(ExitReason r) {
    switch (r) {
        case ExitReason::NotYetSet: return "NOT YET SET";
        case ExitReason::SimWasClosed: return "SIM WAS CLOSED";
        case ExitReason::NewFlight: return "NEW FLIGHT";
        case ExitReason::NewSettings: return "NEW SETTINGS";
        case ExitReason::UserClosedSim: return "USER CLOSED SIM";
        case ExitReason::SimconnectError: return "SIMCONNECT ERROR";
        case ExitReason::ReaderError: return "READER ERROR";
        case ExitReason::SystemError: return "SYSTEM ERROR";
        case ExitReason::NewVersion: return "NEW VERSION";
    }
    // Reached only by a value outside the enumeration, such as one made by a cast.
    return "UNKNOWN";
}

bool gf_isRestartReason(ExitReason r) {
    return r == ExitReason::NewSettings || r == ExitReason::SimconnectError || r == ExitReason::ReaderError;
}

void gf_requestStop(ExitReason reason, int delaySeconds) {
    std::uint64_t w = lf_word.load(std::memory_order_acquire);
    for (;;) {
        // Tested again on every round, because a failed exchange reloads w and another thread's
        // request may have won meanwhile.
        if (w & lf_stopBit) return;
        const std::uint64_t next = lf_pack((w & lf_userBit) | lf_stopBit, reason, delaySeconds);
        if (lf_word.compare_exchange_weak(w, next, std::memory_order_acq_rel)) return;
    }
}

void gf_requestUserClose() {
    std::uint64_t w = lf_word.load(std::memory_order_acquire);
    for (;;) {
        ExitReason r = lf_reasonOf(w);
        int delay = lf_delayOf(w);
        // A stop already under way keeps its reason and delay: 0x0000000500000301 becomes
        // 0x0000000500000303, still NewSettings with 5 seconds.
        if (r == ExitReason::NotYetSet) r = ExitReason::UserClosedSim;
        const std::uint64_t next = lf_pack(lf_stopBit | lf_userBit, r, delay);
        if (lf_word.compare_exchange_weak(w, next, std::memory_order_acq_rel)) return;
    }
}

void gf_forceStop(ExitReason reason) {
    std::uint64_t w = lf_word.load(std::memory_order_acquire);
    for (;;) {
        // The user flag and the delay of an earlier request survive; without one the delay is 0.
        const std::uint64_t next = lf_pack((w & lf_userBit) | lf_stopBit, reason, lf_delayOf(w));
        if (lf_word.compare_exchange_weak(w, next, std::memory_order_acq_rel)) return;
    }
}

// An unconditional store: it also wipes out a request that arrived just before it.
void gf_resetStopState() { lf_word.store(0, std::memory_order_release); }

bool stopRequested() { return (lf_word.load(std::memory_order_acquire) & lf_stopBit) != 0; }
bool userClosed() { return (lf_word.load(std::memory_order_acquire) & lf_userBit) != 0; }
bool gf_stopping() { return (lf_word.load(std::memory_order_acquire) & (lf_stopBit | lf_userBit)) != 0; }
ExitReason exitReason() { return lf_reasonOf(lf_word.load(std::memory_order_acquire)); }
int restartDelaySeconds() { return lf_delayOf(lf_word.load(std::memory_order_acquire)); }

}  // namespace qdx
