/*
 * Converts between UTF-8 and UTF-16 and makes readable text from Win32 error codes. Each
 * conversion calls the system twice on the same input, first for the length and then to fill a
 * string of that size.
 */
#include "platform/win32/wide.h"

#include <windows.h>

#include <fmt/format.h>
#include <gsl/narrow>

namespace qdx {

std::wstring gf_widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    // An explicit length means no terminating null is counted. Zero is not a valid length for this
    // call, hence the early return for empty text; gsl::narrow throws if the size does not fit an
    // int.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), gsl::narrow<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), gsl::narrow<int>(utf8.size()), out.data(), n);
    return out;
}

std::string gf_narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), gsl::narrow<int>(wide.size()), nullptr, 0, nullptr,
                                        nullptr);
    std::string out(static_cast<std::size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), gsl::narrow<int>(wide.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::string gf_win32ErrorText(unsigned long code) {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, so it must go back through LocalFree. Inserts are ignored
    // because no arguments are passed for them.
    const DWORD n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                         FORMAT_MESSAGE_IGNORE_INSERTS,
                                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = n > 0 && buffer ? std::wstring(buffer, n) : std::wstring();
    if (buffer) ::LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
    return text.empty() ? fmt::format("error {}", code) : fmt::format("{} (error {})", gf_narrow(text), code);
}

}  // namespace qdx
