#pragma once
// Core helpers that must tell the user something (a file that could not be read) reach
// the window's message line through this seam: the message line lives above core, so
// the window layer installs its gf_showInfo here once it exists. Until then the text is
// only logged, as gf_showInfo would log it.
#include <string_view>

namespace qdx {

using ShowInfoHandler = void (*)(std::string_view text, bool log);

// nullptr: back to logging only.
void gf_setShowInfoHandler(ShowInfoHandler handler);
// Shows the text as the info text (through the installed handler) and, when `log` is set,
// writes it to Log.txt unless the program is stopping.
void gf_showInfoFromCore(std::string_view text, bool log);

}  // namespace qdx
