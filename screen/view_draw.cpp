// The chrome, the navigation bar and the small rules every screen uses.
#include "view_draw.h"

#include "zolt/page_order.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace zolt::mpc {

namespace view {

namespace {

// This bound lies far outside the frame in either direction. It exists only to keep the int cast
// in range.
constexpr double offsetLimit = 100000.0;

int truncated(double x)
{
    // Only NaN compares unequal to itself.
    if (!(x == x))
        return 0;
    // The clamp comes before the cast because converting an out-of-range double to int is
    // undefined.
    x = x < -offsetLimit ? -offsetLimit : (x > offsetLimit ? offsetLimit : x);
    return static_cast<int>(std::trunc(x));
}

constexpr Color ruleColor = Screen::amber;
constexpr int ruleHeight = 3;
constexpr const char* title = "TALVO-8";

} // namespace

int truncScaled(double scale, double value)
{
    const double product = scale * value;
    return truncated(product);
}

int truncRatio(double scale, double numerator, double denominator)
{
    const double product = scale * numerator;
    const double quotient = product / denominator;
    return truncated(quotient);
}

float clamped(float x, float lo, float hi)
{
    // NaN fails x > lo and so becomes lo. A value past hi becomes hi.
    x = x > lo ? x : lo;
    return x < hi ? x : hi;
}

const char* printTo(char* out, std::size_t size, const char* pattern, ...)
{
    std::va_list args;
    va_start(args, pattern);
    // vsnprintf cuts the text to size - 1 characters and terminates it, as long as size is
    // nonzero.
    std::vsnprintf(out, size, pattern, args);
    va_end(args);
    return out;
}

const char* sourceName(std::uint32_t source)
{
    static constexpr const char* names[] = {"OFF", "ANALOG", "FM", "WAVETABLE", "GRANULAR"};
    // The names are indexed by source number, and 5 or more selects "OFF".
    return names[source < 5 ? source : 0];
}

const char* withoutOscPrefix(const char* label)
{
    // "OSC 1 LEVEL" -> "LEVEL"; "OSC MIX" has no oscillator number and stays.
    const bool prefixed = std::strncmp(label, "OSC ", 4) == 0 && label[4] != '\0' && label[4] != ' ' && label[5] == ' ';
    return prefixed ? label + 6 : label;
}

const char* workflowPageName(Page page)
{
    if (page == Page::HybridMixer)
        return "ASSIGN";
    const char* name = pageName(page);
    // Only pages that belong to an oscillator lose the prefix.
    return sourceContext(page) >= 0 ? withoutOscPrefix(name) : name;
}

void chrome(Screen& screen, const char* subtitle)
{
    // The whole frame is cleared first, so chrome must be drawn before anything else on the
    // screen.
    screen.rect(0, 0, Screen::width, Screen::height, Screen::bg);
    screen.rect(0, 0, Screen::width, ruleHeight, ruleColor);
    screen.emblem(9, 5, 25);
    screen.text(42, 9, title, Screen::fg, 2);
    screen.text(42, 23, subtitle, Screen::amber);
}

void largeChrome(Screen& screen)
{
    screen.rect(0, 0, Screen::width, Screen::height, Screen::bg);
    screen.rect(0, 0, Screen::width, ruleHeight, ruleColor);
    screen.emblem(9, 5, 29);
    screen.text(49, 9, title, Screen::fg, 3);
}

} // namespace view

void Screen::navigationBar(const char* primary, const char* secondary)
{
    // The bar covers from y 220 to the bottom of the frame, under a one-pixel amber line. Both
    // texts are cut at 76 cells.
    rect(0, view::navigationTop, width, height - view::navigationTop, view::navigation);
    rect(0, view::navigationTop, width, 1, amber);
    text(6, 223, primary, fg, 1, view::navigationCells);
    text(6, 233, secondary, muted, 1, view::navigationCells);
}

} // namespace zolt::mpc
