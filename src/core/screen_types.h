#pragma once
// Colours and client-area geometry of the main window, shared by the status model that
// every area writes and by the window layer that draws it.
#include <cstdint>

namespace qdx {

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    constexpr bool operator==(const Rgb&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    constexpr bool operator==(const Point&) const = default;
};

// Client coordinates; right and bottom lie just outside the rectangle, as in GDI.
struct Rect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    constexpr bool operator==(const Rect&) const = default;
    constexpr int width() const { return right - left; }
    constexpr int height() const { return bottom - top; }
    constexpr bool contains(Point p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
};

// The fixed client area of the main window (its outer size on Windows is 880 x 516).
inline constexpr int clientWidth = 880;
inline constexpr int clientHeight = 476;

}  // namespace qdx
