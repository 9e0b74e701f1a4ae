/*
 * Writes JSON entries as lines to a file, to memory or to both, under its own mutex, and stops at
 * a limit.
 */
#include "trace.h"

#include <stdexcept>

#include <fmt/format.h>

namespace qdx::sim {

Trace::Trace(const std::filesystem::path& file, std::size_t maxLines, bool keepInMemory)
    : maxLines_(maxLines), keepInMemory_(keepInMemory) {
    if (!file.empty()) {
        file_.open(file, std::ios::binary | std::ios::trunc);
        if (!file_) throw std::runtime_error(fmt::format("cannot write the trace {}", file.string()));
    }
    // Fixed from here on, which is why enabled() and add can read it without the lock.
    enabled_ = maxLines_ > 0 && (file_.is_open() || keepInMemory_);
}

void Trace::add(const nlohmann::json& entry) {
    if (!enabled_) return;
    // Texts from clients and scenarios need not be UTF-8: invalid bytes become U+FFFD.
    std::string line = entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard lock(mutex_);
    if (written_ > maxLines_) {
        ++dropped_;
        return;
    }
    // With maxLines_ 3, the fourth entry is replaced by the marker and counted as dropped.
    // written_ is then 4, so later entries are only counted.
    if (written_ == maxLines_) {
        line = R"({"truncated":true})";
        ++dropped_;
    }
    ++written_;
    if (file_.is_open()) file_ << line << '\n';
    if (keepInMemory_) memory_.push_back(std::move(line));
}

void Trace::flush() {
    std::lock_guard lock(mutex_);
    if (file_.is_open()) file_.flush();
}

// Returns a copy, so the caller can read it while other threads add lines.
std::vector<std::string> Trace::lines() const {
    std::lock_guard lock(mutex_);
    return memory_;
}

std::uint64_t Trace::dropped() const {
    std::lock_guard lock(mutex_);
    return dropped_;
}

}  // namespace qdx::sim
