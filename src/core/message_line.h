#pragma once
// The message line at the foot of the window: an error wins over an info text (an info set
// while an error stands is not shown); an info text expires at the 25th per-second step
// after it was set. Both are logged on request, also an info that is not shown, never while
// the program is stopping. Any thread may call these.
#include <string_view>

namespace qdx {

void gf_showError(std::string_view text);
void gf_showInfo(std::string_view text, bool log = false);
void gf_clearInfo();
// Empties the error text, then the info text.
void gf_clearMessageLine();
// The per-second step of a running session: advances the counter and expires the info text.
void gf_messageLineSecondStep();

}  // namespace qdx
