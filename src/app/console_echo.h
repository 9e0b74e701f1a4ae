#pragma once
// Without a display nobody sees the window. Run headless, the program echoes what its
// window shows to standard output, one short line for each item whose shown text changed:
// the two lamps, the weather and traffic states, the qnh and live figures, the counts band
// and the message line. The items are read from each paint's display list, so the echo
// says what the window would show.
#include <cstdio>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/headless_ui.h"

namespace qdx {

// The items one paint shows, in a fixed order, as (name, shown text); an item that is not
// drawn has an empty text.
std::vector<std::pair<std::string, std::string>> gf_shownItems(const DisplayList& paint);

class ConsoleEcho {
public:
    // `out` nullptr: the lines are only returned.
    explicit ConsoleEcho(std::FILE* out) : out_(out) {}

    // After a paint, on the window thread: writes "name: text" for every item that changed
    // to a text that is not empty, and returns these lines.
    std::vector<std::string> onPaint(const DisplayList& paint);

private:
    std::FILE* out_;
    std::map<std::string, std::string> shown_;
};

}  // namespace qdx
