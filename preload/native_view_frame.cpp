// What the display worker draws each frame. This is the one drawing call of
// the takeover: the sound pages and the other screens replace its body with
// their snapshot of the shared state and their renderers. Until then it
// draws the screen's chrome with the playing sound, the page and the voices.
#include "native_view_state.h"

#include "zolt/factory_bank.h"
#include "zolt/mpc_parameters.h"

#include <cstdio>

namespace zolt::native_view {

namespace {

constexpr mpc::Color presetBox = 0xE8DFCB;
constexpr mpc::Color navigation = 0x252B2E;

void chrome(mpc::Screen& screen)
{
    screen.rect(0, 0, mpc::Screen::width, mpc::Screen::height, mpc::Screen::bg);
    screen.rect(0, 0, mpc::Screen::width, 3, mpc::Screen::amber);
    screen.emblem(9, 5, 29);
    screen.text(49, 9, "TALVO-8", mpc::Screen::fg, 3);
}

} // namespace

bool renderFrame(View& view)
{
    host::PublishedSound sound;
    if (!host::readPublishedSound(*view.state, sound, 4))
        return false;
    mpc::Screen& screen = view.screen;
    chrome(screen);

    const unsigned preset = static_cast<unsigned>(sound.preset >= 1 && sound.preset <= 99 ? sound.preset : 1);
    char text[48];
    screen.rect(10, 38, 300, 36, presetBox);
    screen.rect(10, 38, 35, 36, mpc::Screen::amber);
    std::snprintf(text, sizeof text, "%02u", preset);
    screen.text(19, 50, text, mpc::Screen::bg, 2);
    const int factory = static_cast<int>(preset) - 1;
    screen.text(55, 46, factory < mpc::factoryPresetCount ? mpc::factoryName(factory) : "", mpc::Screen::bg, 2);
    std::snprintf(text, sizeof text, "V %u/8", static_cast<unsigned>(view.state->voices.load() % 100));
    screen.text(55, 62, text, 0x53574F);

    const auto page = static_cast<mpc::Page>(view.state->page.load() % mpc::pageCount);
    screen.rect(10, 82, 300, 20, mpc::Screen::amber);
    screen.text(20, 87, mpc::pageName(page), mpc::Screen::bg, 2);
    if (view.state->masterSeen.load() == 0)
        screen.text(20, 120, "TURN MAIN VOLUME TO UNMUTE", mpc::Screen::muted, 2);

    screen.rect(0, 220, mpc::Screen::width, 20, navigation);
    screen.rect(0, 220, mpc::Screen::width, 1, mpc::Screen::amber);
    screen.text(6, 223, "B3:MPC  PAD+KNOB FX:MPC", mpc::Screen::fg);
    screen.text(6, 233, "TALVO-8 HAS THE DISPLAY", mpc::Screen::muted);
    return true;
}

} // namespace zolt::native_view
