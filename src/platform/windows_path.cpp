/*
 * Finds the native entry that a Windows relative path names. The text is split into components,
 * and each is matched against the sorted listing of the folder reached so far. FolderListings
 * keeps both the listings and the resolved types; its type lookup runs the resolver, which comes
 * back to the same object for listings. Missing entries come back as nothing, while other
 * file-system errors are thrown. The remaining functions turn paths into valid UTF-8 for display.
 */
#include "platform/windows_path.h"

#include <algorithm>
#include <system_error>

#include "core/utf.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;

// A file standing where a folder is wanted counts as missing, not as a failure.
bool lf_isMissing(const std::error_code& ec) {
    return ec == std::errc::no_such_file_or_directory || ec == std::errc::not_a_directory;
}

// Independent of the locale, and bytes of multi-byte UTF-8 sequences stay untouched.
char lf_lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool lf_equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lf_lowerAscii(a[i]) != lf_lowerAscii(b[i])) return false;
    return true;
}

// The entry of the listing that stands for the name: the exact one, else the first in byte
// order that differs only in ASCII case.
const std::string* lf_findName(const std::vector<std::string>& names, std::string_view name) {
    // Relies on the list being sorted by bytes. With "Model" and "model" listed, "model" finds
    // itself, while "MODEL" falls through to the scan and gets "Model", because capitals sort
    // first.
    if (std::binary_search(names.begin(), names.end(), name, std::less<>{})) {
        return &*std::lower_bound(names.begin(), names.end(), name, std::less<>{});
    }
    for (const auto& entry : names)
        if (lf_equalsNoCase(entry, name)) return &entry;
    return nullptr;
}

// Works on the text alone: "a/b" gives "a", "a" gives ".", "." gives ".." and ".." gives "../..".
fs::path lf_parent(const fs::path& current) {
    if (current.empty() || current == ".") return "..";
    // Must come before parent_path, which would strip the ".." and so step back down instead of
    // up.
    if (current.filename() == "..") return current / "..";
    if (current == current.root_path()) return current;  // the root is its own parent
    fs::path parent = current.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Status following links; a missing entry is none, any other failure is raised.
std::optional<fs::file_status> lf_status(const fs::path& p) {
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec) {
        if (lf_isMissing(ec)) return std::nullopt;
        throw fs::filesystem_error("status", p, ec);
    }
    // A missing entry can also be reported by the type alone, without an error code.
    if (st.type() == fs::file_type::not_found) return std::nullopt;
    return st;
}

// The path's text as the listings keep it: its bytes here, UTF-8 on Windows (UTF-16 there;
// a lone surrogate becomes U+FFFD).
std::string lf_native(const fs::path& p) {
#ifdef _WIN32
    return gf_pathText(p);
#else
    return p.native();
#endif
}

}  // namespace

#ifdef _WIN32
namespace {
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string lf_utf16Text(std::wstring_view units) {
    std::string out;
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t cp = static_cast<char16_t>(units[i]);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair and steps over its second unit: D83D DE00 gives 0x10000 +
            // 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (static_cast<char16_t>(units[++i]) - 0xDC00);
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = U'\uFFFD';
        }
        gf_appendUtf8(out, cp);
    }
    return out;
}
}  // namespace
#endif

// The returned pointer stays good for the life of this object, because map nodes do not move and
// entries are never removed.
const std::vector<std::string>* FolderListings::names(const fs::path& folder) {
    const fs::path key = folder.empty() ? fs::path(".") : folder;
    if (const auto it = listings_.find(lf_native(key)); it != listings_.end()) return it->second ? &*it->second : nullptr;
    // Counts the attempt, so a missing folder adds one too. Its absence is then kept, and later
    // lookups do not go to disk again.
    ++foldersRead_;
    std::error_code ec;
    fs::directory_iterator it(key, ec);
    if (ec) {
        if (!lf_isMissing(ec)) throw fs::filesystem_error("directory listing", key, ec);
        listings_.emplace(lf_native(key), std::nullopt);
        return nullptr;
    }
    std::vector<std::string> names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        names.push_back(lf_native(it->path().filename()));
    }
    // A failed increment turns the iterator into the end one, so the loop just stops. This test
    // keeps a partial listing from being stored as complete.
    if (ec) throw fs::filesystem_error("directory listing", key, ec);
    // The name search needs this order for its binary search and for picking the first case
    // variant.
    std::sort(names.begin(), names.end());
    return &*listings_.emplace(lf_native(key), std::move(names)).first->second;
}

fs::file_type FolderListings::type(const fs::path& folder, std::string_view text) {
    std::string key = lf_native(folder);
    // A null character cannot occur in a path, so it keeps folder "a" with text "bc" apart from
    // folder "ab" with text "c".
    key += '\0';
    key += text;
    if (const auto it = types_.find(key); it != types_.end()) return it->second;
    fs::file_type found = fs::file_type::not_found;
    if (const auto p = gf_resolveWindowsPath(folder, text, *this)) {
        if (const auto st = lf_status(*p)) found = st->type();
    }
    // Reached only when nothing was thrown: a missing entry is remembered as not_found, but a
    // failed lookup is tried again next time.
    types_.emplace(std::move(key), found);
    return found;
}

// Splits first and trims second, since the rules differ for the last component. "..\Foo.\\model. "
// gives "..", "Foo" and "model".
std::vector<std::string> gf_windowsPathComponents(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find_first_of("\\/", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    std::vector<std::string> out;
    out.reserve(parts.size());
    for (std::size_t i = 0; i < parts.size(); ++i) {
        std::string part = std::move(parts[i]);
        if (part == ".") continue;
        if (part != "..") {
            if (i + 1 == parts.size()) {
                while (!part.empty() && (part.back() == '.' || part.back() == ' ')) part.pop_back();
            } else if (part.size() >= 2 && part.back() == '.' && part[part.size() - 2] != '.') {
                part.pop_back();
            }
            // A last component of only dots and blanks, such as "...", trims to nothing, so the
            // text then names the folder before it.
            if (part.empty()) continue;
        }
        out.push_back(std::move(part));
    }
    return out;
}

// Walks down one component at a time. An empty component list still checks that the starting
// folder exists.
std::optional<fs::path> gf_resolveWindowsPath(const fs::path& folder, std::string_view text, FolderListings& listings) {
    fs::path current = folder.empty() ? fs::path(".") : folder;
    const auto components = gf_windowsPathComponents(text);
    if (components.empty()) {
        if (!lf_status(current)) return std::nullopt;
        return current;
    }
    for (const auto& component : components) {
        if (component == "..") {
            // Windows takes ".." lexically; the folder it leaves must still exist.
            if (!listings.names(current)) return std::nullopt;
            current = lf_parent(current);
            continue;
        }
        const auto* names = listings.names(current);
        if (!names) return std::nullopt;
        const std::string* found = lf_findName(*names, component);
        if (!found) return std::nullopt;
        // Appends the spelling found on disk, not the one asked for, so the result also opens on a
        // case-sensitive file system.
        current /= gf_utf8ToPath(*found);
    }
    return current;
}

// Starts with empty listings, so each call reads the disk afresh.
std::optional<fs::path> gf_resolveWindowsPath(const fs::path& folder, std::string_view text) {
    FolderListings listings;
    return gf_resolveWindowsPath(folder, text, listings);
}

bool gf_isWindowsDirectory(const fs::path& folder, std::string_view text, FolderListings& listings) {
    return listings.type(folder, text) == fs::file_type::directory;
}

bool gf_isWindowsRegularFile(const fs::path& folder, std::string_view text, FolderListings& listings) {
    return listings.type(folder, text) == fs::file_type::regular;
}

std::string gf_pathText(const fs::path& path) noexcept {
    // An exception leaving a noexcept function would end the program, so it is caught here.
    try {
#ifdef _WIN32
        const std::string bytes = lf_utf16Text(path.native());
#else
        const std::string& bytes = path.native();
#endif
        std::string out;
        out.reserve(bytes.size());
        for (std::size_t i = 0; i < bytes.size();) {
            std::size_t next = i;
            char32_t cp = 0;
            // A byte that does not start a valid sequence is replaced alone and decoding resumes
            // at the next one, so "a", 0xFF, "b" keeps both letters around one U+FFFD.
            if (gf_decodeUtf8(bytes, next, cp)) {
                out.append(bytes, i, next - i);
                i = next;
            } else {
                gf_appendUtf8(out, U'\uFFFD');
                ++i;
            }
        }
        return out;
    } catch (...) {
        return {};  // out of memory only
    }
}

std::string gf_pathTextBackslashed(const fs::path& path) noexcept {
    std::string text = gf_pathText(path);
    std::replace(text.begin(), text.end(), '/', '\\');
    return text;
}

}  // namespace qdx
