#pragma once
// UTF-8 text and Win32's UTF-16 (wchar_t is 16-bit on Windows): conversions at the boundary
// of every wide call, so that user names and add-on folders outside ASCII survive.
#include <string>
#include <string_view>

namespace qdx {

// Invalid UTF-8 becomes U+FFFD, as MultiByteToWideChar does.
std::wstring gf_widen(std::string_view utf8);
std::string gf_narrow(std::wstring_view wide);
// The text of a Win32 error code (GetLastError), without the trailing line break.
std::string gf_win32ErrorText(unsigned long code);

}  // namespace qdx
