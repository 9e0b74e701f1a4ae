#pragma once
// Windows relative paths, as add-on packages write them into aircraft.cfg (model=, texture=,
// sim=), looked up in native folders the way Windows would find them:
// - "\" separates like "/", runs of separators count as one, "." and ".." are resolved
//   lexically (".." may leave the starting folder; the result is only tested for existence);
// - a component that ends in a single "." loses it, and the last component loses all its
//   trailing dots and blanks ("model." finds the folder model);
// - names compare without regard to ASCII letter case, component by component; an entry of
//   the exact case wins, among variants that differ only in case the first in byte order
//   does. Bytes outside A-Z/a-z (UTF-8 sequences included) compare exactly, so "É" and "é"
//   are different names here, while Windows would take them as one.
// Nothing here creates, opens or writes a file.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdx {

// Folder listings read once and kept: the sections of one aircraft.cfg share its folder, so
// one file task passes one of these to every lookup. Not shared between threads.
class FolderListings {
public:
    // The entry names of the folder in byte order; nullptr when the folder does not exist or
    // is not a folder. Any other file-system error is raised (std::filesystem::filesystem_error).
    const std::vector<std::string>* names(const std::filesystem::path& folder);
    // How many folders were read from disk (each at most once).
    std::size_t foldersRead() const noexcept { return foldersRead_; }

    // The type (links followed) of what the text names from the folder, or not_found; each
    // (folder, text) is looked up once, as the sections of a file name the same few paths.
    std::filesystem::file_type type(const std::filesystem::path& folder, std::string_view text);

private:
    std::map<std::string, std::optional<std::vector<std::string>>, std::less<>> listings_;
    std::map<std::string, std::filesystem::file_type, std::less<>> types_;
    std::size_t foldersRead_ = 0;
};

// The existing entry that the Windows relative text names, starting at the native folder;
// nothing when a component is missing or a folder is wanted where a file stands. An empty
// text (after the trims) names the folder itself. File-system errors other than a missing
// entry are raised.
std::optional<std::filesystem::path> gf_resolveWindowsPath(const std::filesystem::path& folder, std::string_view text,
                                                           FolderListings& listings);
std::optional<std::filesystem::path> gf_resolveWindowsPath(const std::filesystem::path& folder, std::string_view text);

// The text names a directory / a regular file; links are followed. Errors as above.
bool gf_isWindowsDirectory(const std::filesystem::path& folder, std::string_view text, FolderListings& listings);
bool gf_isWindowsRegularFile(const std::filesystem::path& folder, std::string_view text, FolderListings& listings);

// A path's text for log and report lines: UTF-8, every byte that is not part of valid UTF-8
// shown as U+FFFD. Never throws, unlike gf_pathToUtf8.
std::string gf_pathText(const std::filesystem::path& path) noexcept;
// The same text with every "/" written as "\", for the tests on path texts that are written
// with Windows separators.
std::string gf_pathTextBackslashed(const std::filesystem::path& path) noexcept;

// The lexical components of a Windows relative text after the separator, dot and blank
// rules ("." dropped, ".." kept for the caller to apply).
std::vector<std::string> gf_windowsPathComponents(std::string_view text);

}  // namespace qdx
