/*
 * Reads the finished paint of the window back into named texts and writes those that changed to a
 * stream. gf_shownItems works from the display list alone, so it depends on the rectangles,
 * columns, colours and prefixes that the paint uses. ConsoleEcho::onPaint compares its result with
 * shown_, the last text under each name, which is what it remembers between paints.
 */
#include "app/console_echo.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "core/window_state.h"

namespace qdx {
namespace {

// The columns where the status band shows the RealTraffic states and the figures.
constexpr int lf_rtStatesX = bands::rtLamp.right;
// Must agree with the layout of the paint: a status text left of this column is read as a
// RealTraffic state, one at or beyond it as a figure.
constexpr int lf_figuresX = 642;

std::string lf_colourName(Rgb c) {
    struct Named {
        Rgb colour;
        const char* name;
    };
    static constexpr Named names[] = {
        {palette::black, "black"}, {palette::white, "white"},   {palette::red, "red"},   {palette::lightBlue, "light blue"},
        {palette::green, "green"}, {palette::yellow, "yellow"}, {palette::grey, "grey"},
    };
    for (const auto& n : names)
        if (n.colour == c) return n.name;
    // A colour outside the table appears as hex: 255, 128, 0 becomes #ff8000.
    return fmt::format("#{:02x}{:02x}{:02x}", c.r, c.g, c.b);
}

// Runs of blanks (the paint's column padding) become one; none at the ends.
std::string lf_squeezed(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (c == ' ') {
            // A blank is added only after a non-blank, which drops leading ones and shortens runs:
            // "  a   b " becomes "a b " and loses its last blank below.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else {
            out += c;
        }
    }
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string lf_lampState(const DisplayItem& text) {
    if (text.colour == palette::green) return "receiving";
    if (text.colour == palette::yellow) return "connected, no data";
    return lf_colourName(text.colour);
}

// A figure drawn as "<name>: <value>": its value.
std::string lf_figure(const DisplayItem& text, std::string_view name) {
    // Skips the name and its colon, so "qnh: 1013" gives "1013". The text must start with both, as
    // the callers check; substr throws on a shorter one.
    return lf_squeezed(std::string_view(text.text).substr(name.size() + 1));
}

// A text shorter than the prefix is simply unequal, since substr cuts at the end.
bool lf_startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The texts of a band, row by row (rows by y, texts by x), a row's texts joined by blanks
// and the rows by " | "; `squeeze` takes out the padding of the columns.
std::string lf_bandText(const DisplayList& paint, const Rect& band, bool squeeze) {
    std::vector<const DisplayItem*> texts;
    for (const auto& d : paint)
        if (d.kind == DisplayItem::Kind::Text && band.contains(d.at)) texts.push_back(&d);
    // Stable, so texts at the same point keep their paint order. Rows are told apart by exact y:
    // one pixel of difference makes a new row.
    std::stable_sort(texts.begin(), texts.end(), [](const DisplayItem* a, const DisplayItem* b) {
        return a->at.y != b->at.y ? a->at.y < b->at.y : a->at.x < b->at.x;
    });
    std::string out;
    int row = -1;
    for (const auto* t : texts) {
        const std::string part = squeeze ? lf_squeezed(t->text) : t->text;
        if (part.empty()) continue;
        // The row changes only with a part that is kept, so a row of empty texts leaves no
        // separator. "a" and "b" at y 10 and "c" at y 30 give "a b | c".
        if (!out.empty()) out += t->at.y == row ? " " : " | ";
        row = t->at.y;
        out += part;
    }
    return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> gf_shownItems(const DisplayList& paint) {
    std::string simLamp, rtLamp, weather, traffic, qnh, live;
    bool errorLine = false;
    for (const auto& d : paint) {
        if (d.kind == DisplayItem::Kind::Fill) {
            // The lamps are found by their exact rectangle, and a later fill replaces an earlier
            // one, as on the screen.
            if (d.rect == bands::simLamp) simLamp = lf_colourName(d.colour);
            if (d.rect == bands::rtLamp) rtLamp = lf_colourName(d.colour);
            // The last fill of the message band decides whether its text is an error or an info.
            if (d.rect == bands::message) errorLine = d.colour == palette::red;
        } else if (d.kind == DisplayItem::Kind::Text && bands::status.contains(d.at)) {
            if (d.at.x >= lf_rtStatesX && d.at.x < lf_figuresX) {
                if (d.text == "Weather") weather = lf_lampState(d);
                if (d.text == "Traffic") traffic = lf_lampState(d);
            } else if (d.at.x >= lf_figuresX) {
                if (lf_startsWith(d.text, "qnh:")) qnh = lf_figure(d, "qnh");
                if (lf_startsWith(d.text, "live:")) live = lf_figure(d, "live");
            }
        }
    }
    const std::string message = lf_bandText(paint, bands::message, false);
    // Each name is returned on every call, with an empty text when nothing is drawn; onPaint needs
    // this to notice that an item has gone. Of Info and Error at least one is empty.
    return {
        {"Sim lamp", simLamp},
        {"RT lamp", rtLamp},
        {"Weather", weather},
        {"Traffic", traffic},
        {"qnh", qnh},
        {"live", live},
        {"Counts", lf_bandText(paint, bands::counts, true)},
        {"Info", errorLine ? std::string() : message},
        {"Error", errorLine ? message : std::string()},
    };
}

std::vector<std::string> ConsoleEcho::onPaint(const DisplayList& paint) {
    std::vector<std::string> lines;
    for (auto& [name, text] : gf_shownItems(paint)) {
        auto& last = shown_[name];
        if (text == last) continue;
        // Stored even when empty: an item that disappears prints nothing, but the same text is
        // printed again when it returns.
        last = text;
        if (!text.empty()) lines.push_back(fmt::format("{}: {}", name, text));
    }
    // Without a stream the lines are only returned.
    if (out_ && !lines.empty()) {
        for (const auto& l : lines) {
            std::fputs(l.c_str(), out_);
            std::fputc('\n', out_);
        }
        // Seen at once, also when standard output is a file or a pipe.
        std::fflush(out_);
    }
    return lines;
}

}  // namespace qdx
