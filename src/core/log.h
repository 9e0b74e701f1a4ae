#pragma once
// Log.txt in the working folder: one line per call, composed before the call.
#include <filesystem>
#include <string>
#include <string_view>

namespace qdx {

// Saves the three previous generations, opens Log.txt afresh and writes the header line.
// Throws std::runtime_error("Failed to write file Log.txt") when it cannot be opened.
void gf_openLog();
// Flushes and closes the log; later writers write nothing.
void gf_closeLog();
bool gf_logIsOpen();

void gf_log(std::string_view text);
void gf_logError(std::string_view text);         // "==> " + text, then flushed
void gf_logContinuation(std::string_view text);  // ten blanks + text
// Written lines reach the file at an error line, at every flush (the session's per-second
// step and every round of the reader threads call it) and when the log is closed.
void gf_flushLog();

// Generations of a file: name0.ext, name00.ext, name000.ext beside it.
bool gf_saveUpto3GenerationsOf(const std::filesystem::path& file);
bool gf_save1GenerationOf(const std::filesystem::path& file);
void gf_copyIfExists(bool& ok, const std::filesystem::path& source, const std::filesystem::path& target);
// The path of generation k (1..3); empty when the file name has no extension.
std::filesystem::path gf_generationPath(const std::filesystem::path& file, int k);

std::string gf_starBanner(int n, int m, bool newlineBefore, bool newlineAfter, std::string_view text);

}  // namespace qdx
