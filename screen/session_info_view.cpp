// The session page (save the session now) and the info page.
#include "view_draw.h"

namespace zolt::mpc {

namespace {

// Save status codes read by renderSession; any other value, such as 0, falls back to the dirty
// flag.
constexpr unsigned saving = 1;
constexpr unsigned saved = 2;
constexpr unsigned saveFailed = 3;

// Where the project lives on the web, shown on the info page.
constexpr const char* webAddress = "TALVO8.EXAMPLE.ORG";
constexpr const char* version = "0.15.2";

} // namespace

void Screen::renderSession(unsigned status, bool dirty)
{
    // This page draws no chrome, so it clears the whole screen first.
    rect(0, 0, width, height, bg);
    rect(10, 40, 300, 26, amber);
    text(18, 48, "SESSION", bg, 2);
    // A save in progress, finished or failed outranks the dirty flag, which is consulted only when
    // none of the three codes is set.
    const char* line = status == saving       ? "SAVING..."
                       : status == saved      ? "SESSION SAVED"
                       : status == saveFailed ? "SAVE ERROR / RETRY"
                       : dirty                ? "UNSAVED CHANGES"
                                              : "SESSION UP TO DATE";
    text(16, 83, line, status == saveFailed ? view::failure : amber, 2);
    text(16, 112, "PRESS ENCODER TO SAVE NOW", fg, 2);
    text(16, 137, "SOUND + 64 STEPS + CLOCK SETTINGS", muted);
    text(16, 157, "MPC-ZOLT-SESSIONS / RUN...", muted);
    text(16, 172, "FILE: SESSION.CFG", fg);
    text(16, 192, "PERIODIC AUTO SAVE REMAINS ACTIVE", muted);
    text(16, 207, "RESTORE AT NEXT START: SEE MANUAL", muted);
}

void Screen::renderInfo()
{
    // The large chrome is drawn first so the title, panel and emblem below are drawn over it.
    view::largeChrome(*this);
    text(240, 15, "INFO", amber, 2);
    rect(10, 43, 300, 37, panelColor);
    text(20, 53, "HYBRID SYNTH", fg, 3);
    text(20, 84, "FOR AKAI MPC SAMPLE", muted);
    text(16, 104, webAddress, amber, 3);
    char line[40];
    text(16, 137, view::printTo(line, sizeof line, "VERSION %s / FREE BETA", version), fg);
    text(16, 156, "8 VOICES / 3 OSC + NOISE", fg);
    text(16, 171, "ANALOG / FM / WT / GRANULAR", muted);
    text(16, 194, "INDEPENDENT PROJECT", muted);
    text(16, 207, "NOT AFFILIATED WITH AKAI", muted);
    emblem(233, 133, 65);
    navigationBar("B1:HOME | B2:FILTER | KNOB FX:HOME", "ENC:-- B1+B2:HOME PAD FX:SEQ B3:MPC PAD+KNOB FX:MPC");
}

} // namespace zolt::mpc
