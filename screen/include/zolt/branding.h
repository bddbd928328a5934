// The product emblem: a flame mark defined by polygons in a 32 x 32 design
// space (x to the right, y downward). The screen scales it to any square by
// sampling pixel centres with the even-odd rule (see Screen::emblem).
#pragma once

#include <array>
#include <cstddef>

namespace zolt::brand {

struct Point {
    float x;
    float y;
};

inline constexpr float designSize = 32.0f;
// Design-space rows above this line are drawn in the flame's light colour.
inline constexpr float lightAboveY = 15.0f;

// Whether the edge from a to b spans the horizontal line at y, and the x
// where it crosses that line.
constexpr bool edgeSpans(const Point& a, const Point& b, float y) { return (y < a.y) != (y < b.y); }
constexpr float edgeCrossing(const Point& a, const Point& b, float y) {
    return a.x + (y - a.y) * (b.x - a.x) / (b.y - a.y);
}

// Even-odd point-in-polygon test: a ray from (x, y) toward +x crosses the
// outline an odd number of times exactly when the point is inside.
template <std::size_t N>
constexpr bool inside(const std::array<Point, N>& polygon, float x, float y) {
    bool result = false;
    for (std::size_t i = 0, j = N - 1; i < N; j = i++) {
        if (edgeSpans(polygon[i], polygon[j], y) && x < edgeCrossing(polygon[i], polygon[j], y)) {
            result = !result;
        }
    }
    return result;
}

// The crossings of the polygon's edges with the line at y (at most N), so
// that a whole row of points can be tested against them: `inside` for a
// point (x, y) is an odd count of crossings right of x.
template <std::size_t N>
struct RowCrossings {
    std::array<float, N> x{};
    std::size_t count = 0;

    constexpr RowCrossings(const std::array<Point, N>& polygon, float y) {
        for (std::size_t i = 0, j = N - 1; i < N; j = i++) {
            if (edgeSpans(polygon[i], polygon[j], y)) {
                x[count++] = edgeCrossing(polygon[i], polygon[j], y);
            }
        }
    }
    constexpr bool inside(float px) const {
        bool result = false;
        for (std::size_t k = 0; k < count; ++k) {
            if (px < x[k]) {
                result = !result;
            }
        }
        return result;
    }
};

// The flame's outline, clockwise from the main tip: a tall tongue, a round
// body narrowing at the base, and a shorter tongue on the left whose notch
// ends just above the line where the light colour gives way to amber. The
// base stays just above y = 31 so that small sizes get no one-pixel stub.
inline constexpr std::array<Point, 18> flame{{
    {19.0f, 0.5f},
    {23.0f, 5.0f},
    {26.0f, 10.0f},
    {27.8f, 16.0f},
    {27.5f, 22.0f},
    {25.5f, 27.0f},
    {21.0f, 30.3f},
    {16.0f, 30.9f},
    {11.0f, 30.3f},
    {6.5f, 27.0f},
    {4.5f, 22.0f},
    {4.5f, 16.5f},
    {6.0f, 11.5f},
    {8.0f, 5.0f},
    {10.5f, 10.0f},
    {12.2f, 13.5f},
    {14.2f, 8.5f},
    {17.0f, 3.5f},
}};

// Cut-outs: together they hollow out an inner flame, a pointed top (upper)
// over a base that narrows toward the bottom (lower).
inline constexpr std::array<Point, 4> upper{{
    {16.3f, 14.0f},
    {19.5f, 21.5f},
    {16.3f, 22.0f},
    {13.1f, 21.5f},
}};

inline constexpr std::array<Point, 4> lower{{
    {13.1f, 21.5f},
    {19.5f, 21.5f},
    {18.0f, 27.0f},
    {14.6f, 27.0f},
}};

// True where the emblem has ink at design-space point (x, y).
constexpr bool emblemInk(float x, float y) {
    return inside(flame, x, y) && !inside(upper, x, y) && !inside(lower, x, y);
}

}  // namespace zolt::brand
