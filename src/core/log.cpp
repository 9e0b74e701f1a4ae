/*
 * Writes Log.txt through one stream guarded by one mutex, and keeps older copies of a file beside
 * it. gf_openLog first shifts the previous logs by one generation, then truncates the file and
 * writes the header line. Before that, and after gf_closeLog, lines are dropped without an error.
 * The line functions share lf_writeLine and differ in prefix and flushing.
 */
#include "core/log.h"

#include <fstream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>

#include "core/clock.h"
#include "core/timeutil.h"
#include "core/version.h"

namespace qdx {
namespace {

constexpr const char* lf_logName = "Log.txt";

// Built at first use, so a call made during another source file's static initialisation finds the
// mutex ready.
std::mutex& lf_logMutex() {
    static std::mutex m;
    return m;
}

std::ofstream& lf_stream() {
    static std::ofstream s;
    return s;
}

void lf_writeLine(std::string_view prefix, std::string_view text, bool flush = false) {
    std::lock_guard lock(lf_logMutex());
    auto& s = lf_stream();
    if (!s.is_open()) return;
    s.write(prefix.data(), static_cast<std::streamsize>(prefix.size()));
    s.write(text.data(), static_cast<std::streamsize>(text.size()));
    s.put('\n');
    if (flush) s.flush();
}

bool lf_saveGenerations(const std::filesystem::path& file, int count, const char* who) {
    if (gf_generationPath(file, 1).empty()) {
        gf_logError(fmt::format("{}: no dot in filename: {}", who, file.string()));
        return false;
    }
    bool ok = true;
    // Counts down so that each source is copied before it is overwritten. With count 3, Log00.txt
    // goes to Log000.txt, Log0.txt to Log00.txt and Log.txt to Log0.txt; counting up would put the
    // newest content into all three. A failed copy clears ok, but the remaining ones are still
    // tried.
    for (int k = count; k >= 1; --k) {
        const auto source = k == 1 ? file : gf_generationPath(file, k - 1);
        gf_copyIfExists(ok, source, gf_generationPath(file, k));
    }
    return ok;
}

}  // namespace

std::filesystem::path gf_generationPath(const std::filesystem::path& file, int k) {
    // The zeros go before the extension of the file name itself, never into a folder name.
    const auto name = file.filename();
    // The split is at the last dot: "a.b.xml" with k 2 gives "a.b00.xml".
    const auto ext = name.extension();
    if (ext.empty() || k < 1) return {};
    auto generation = name.stem().string() + std::string(static_cast<std::size_t>(k), '0') + ext.string();
    return file.parent_path() / generation;
}

void gf_copyIfExists(bool& ok, const std::filesystem::path& source, const std::filesystem::path& target) {
    std::error_code ec;
    const auto st = std::filesystem::status(source, ec);
    // A missing source is no failure: ok keeps its value and nothing is copied. ok is only ever
    // cleared here, so one flag can run through several calls.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        gf_logError(fmt::format("exists({}): {}", source.string(), ec.message()));
        ok = false;
        return;
    }
    if (!std::filesystem::exists(st)) return;
    std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing, ec);
    if (ec) {
        gf_logError(fmt::format("copy {} -> {} failed: {}", source.string(), target.string(), ec.message()));
        ok = false;
    }
}

bool gf_saveUpto3GenerationsOf(const std::filesystem::path& file) {
    return lf_saveGenerations(file, 3, "gf_saveUpto3GenerationsOf");
}

bool gf_save1GenerationOf(const std::filesystem::path& file) {
    return lf_saveGenerations(file, 1, "gf_save1GenerationOf");
}

void gf_openLog() {
    const std::filesystem::path path(lf_logName);
    gf_saveUpto3GenerationsOf(path);
    {
        // The inner block releases the mutex before gf_log below, which locks it again; it is not
        // recursive.
        std::lock_guard lock(lf_logMutex());
        auto& s = lf_stream();
        if (s.is_open()) s.close();
        s.clear();
        // Binary mode keeps '\n' as one byte on Windows too.
        s.open(path, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!s.is_open()) throw std::runtime_error(std::string("Failed to write file ") + path.string());
    }
    gf_log(fmt::format("{} (utc) {} version {} for {}", gf_timeToString(gf_systemSeconds()), appName,
                       programVersion.text(), simulatorFamily));
}

void gf_closeLog() {
    std::lock_guard lock(lf_logMutex());
    auto& s = lf_stream();
    if (s.is_open()) {
        s.flush();
        s.close();
    }
}

bool gf_logIsOpen() {
    std::lock_guard lock(lf_logMutex());
    return lf_stream().is_open();
}

void gf_log(std::string_view text) { lf_writeLine({}, text); }
// An error line is what a user sends in when something went wrong: it goes to the file at
// once, with every line before it, whatever ends the process next.
void gf_logError(std::string_view text) { lf_writeLine("==> ", text, true); }
void gf_logContinuation(std::string_view text) { lf_writeLine("          ", text); }

void gf_flushLog() {
    std::lock_guard lock(lf_logMutex());
    auto& s = lf_stream();
    if (s.is_open()) s.flush();
}

std::string gf_starBanner(int n, int m, bool newlineBefore, bool newlineAfter, std::string_view text) {
    std::string out = newlineBefore ? "\n" : "";
    // The stars come in two equal halves, so w must be even. The text adds to the width: n 70, m 0
    // and "parameters" give 34 stars, a blank, 10 letters, a blank and 34 stars, 80 in all, which
    // matches the plain line of n 70 and m 10.
    int w = n + m;
    if (w % 2 != 0) ++w;
    const auto len = static_cast<int>(text.size());
    if (text.empty()) {
        out.append(static_cast<std::size_t>(std::max(w, 0)), '*');
    } else if (w > len + 2) {
        // w is even and above 3 here, so h - 1 is at least 1 and the cast cannot wrap.
        const int h = w / 2;
        out.append(static_cast<std::size_t>(h - 1), '*');
        out += ' ';
        out += text;
        out += ' ';
        out.append(static_cast<std::size_t>(h - 1), '*');
    } else {
        out += text;
    }
    if (newlineAfter) out += '\n';
    return out;
}

}  // namespace qdx
