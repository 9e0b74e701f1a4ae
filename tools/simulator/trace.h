#pragma once
// The stand-in's trace: one JSON object per line for every call it received, every record
// it sent and every change of its world, for tests to read. Bounded: after maxLines lines
// one last line {"truncated": true} is written and the rest is counted only.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qdx::sim {

class Trace {
public:
    // An empty file keeps no file; keepInMemory keeps the lines for lines().
    Trace(const std::filesystem::path& file, std::size_t maxLines, bool keepInMemory);
    Trace(const Trace&) = delete;
    Trace& operator=(const Trace&) = delete;

    // False when nothing would be kept: callers skip building entries.
    bool enabled() const { return enabled_; }
    void add(const nlohmann::json& entry);
    void flush();

    std::vector<std::string> lines() const;
    std::uint64_t dropped() const;

private:
    mutable std::mutex mutex_;
    std::ofstream file_;             // guarded by mutex_
    std::vector<std::string> memory_;  // guarded by mutex_
    std::size_t maxLines_;
    std::size_t written_ = 0;        // guarded by mutex_
    std::uint64_t dropped_ = 0;      // guarded by mutex_
    bool keepInMemory_;
    bool enabled_;
};

}  // namespace qdx::sim
