// The right-hand panel of a sound page: the noise envelope, the LFO shapes,
// the oscillator mixer, the space meter, the FM operator graph, the grain
// cloud, the analog wave, the pad keys or the wavetable in 3D.
#include "sound_page.h"
#include "view_draw.h"

#include "zolt/fm_graph.h"
#include "zolt/motion_wave.h"

#include <algorithm>
#include <cmath>

namespace zolt::mpc::view {

namespace {

// Kept in double so that grainWindow and analogWave work out their curves in double before
// truncScaled turns them into pixels.
constexpr double twoPiDouble = 6.283185307179586;
// Shape numbers at or above this count get the caption "SINE" in motionPicture, but the curve
// still passes the raw shape to motionWave.
constexpr unsigned motionShapeCount = 13;
// Each noise envelope time is clamped to 0..20 before it is scaled to the picture's width.
constexpr float longestTime = 20.0f; // s, the envelope times' range

// A panel picture's background.
void panel(Screen& screen, int left, int top, int right, int bottom)
{
    // Screen::rect takes a width and a height, so the inclusive corners need the +1: 220..308
    // gives a panel 89 pixels wide.
    screen.rect(left, top, right - left + 1, bottom - top + 1, Screen::panelColor);
}

// A curve of `segments` amber line segments from (222 + i, y(i)) to
// (223 + i, y(i + 1)), one column each.
template <class Row>
void curve(Screen& screen, int segments, Row y)
{
    // y is called segments + 1 times, once per point, and each end point is reused as the next
    // segment's start.
    int from = y(0);
    for (int i = 0; i < segments; ++i) {
        const int to = y(i + 1);
        screen.line(222 + i, from, 223 + i, to, Screen::amber);
        from = to;
    }
}

void noiseEnvelope(Screen& screen, const Preset& preset)
{
    screen.text(222, 111, "NOISE / VOICE", Screen::amber);
    screen.text(222, 122, parameterChoice(preset, Parameter::NoiseColor), Screen::muted);
    panel(screen, 220, 136, 308, 195);
    // Each stage time is clamped before the sum, so a NaN or huge time cannot stretch the picture
    // past its panel.
    const double a = clamped(preset.noiseEnvelope.attack, 0.0f, longestTime);
    const double d = clamped(preset.noiseEnvelope.decay, 0.0f, longestTime);
    const double s = clamped(preset.noiseEnvelope.sustain, 0.0f, 1.0f);
    const double r = clamped(preset.noiseEnvelope.release, 0.0f, longestTime);
    // The fixed 0.05 and 0.3 keep the total above zero when every time is 0, and 0.3 also funds
    // the sustain plateau. With all times 0, total is 0.35: x1 = x2 = 222 and x3 = 222 +
    // trunc(25.2 / 0.35) = 294, so the release runs from 294 to 306. With a = d = r = 1, total is
    // 3.35: x1 = 247, x2 = 272 and x3 = 279.
    const double total = a + 0.05 + d + 0.3 + r;
    const int x1 = 222 + truncRatio(84.0, a, total);
    const int x2 = x1 + truncRatio(84.0, d, total);
    // Sustain 0..1 sets the plateau 0..50 pixels above the baseline at 191. Sustain 0.5 puts it at
    // 166.
    const int y2 = 191 - truncScaled(50.0, s);
    const int x3 = x2 + truncRatio(25.2, 1.0, total);
    screen.line(222, 191, x1, 141, Screen::amber);
    screen.line(x1, 141, x2, y2, Screen::amber);
    screen.line(x2, y2, x3, y2, Screen::amber);
    screen.line(x3, y2, 306, 191, Screen::amber);
    screen.text(222, 202, "OWN ADSR", Screen::muted);
}

void motionPicture(Screen& screen, const Preset& preset, bool third)
{
    const std::uint32_t shape = third ? preset.lfo3Shape : preset.lfo2Shape;
    // LFO 2 has no morph control, so its curve is drawn at a fixed morph of 0.5.
    const float morph = third ? preset.lfo3Morph : 0.5f;
    screen.text(222, 111, third ? "MOTION LFO 3" : "LFO 2", Screen::amber);
    screen.text(222, 122, shape < motionShapeCount ? lfo3ShapeText(shape) : "SINE", Screen::muted);
    panel(screen, 220, 136, 308, 195);
    // The zero line sits at y 166, and the curve swings up to 27 pixels either side of it.
    screen.rect(221, 166, 87, 1, Screen::trackColor);
    // There are 85 segments over columns 222..307. The phase is i / 86, so the last point stops
    // just short of a full cycle.
    curve(screen, 85, [&](int i) {
        return 166 - truncScaled(27.0, motionWave(shape, static_cast<float>(i) / 86.0f, morph));
    });
    screen.text(222, 202, "VIA MATRIX", Screen::muted);
}

void mixer(Screen& screen, const Preset& preset)
{
    screen.text(220, 108, "FACTORY SOUNDS", Screen::muted);
    screen.text(221, 119, "ENC BROWSE", Screen::amber);
    for (unsigned o = 0; o < hybridOscillatorCount; ++o) {
        const float level = preset.osc[o].level;
        // The oscillators are 23 pixels apart, with text at 138, 161 and 184. Each bar sits 10
        // pixels below its text.
        const int top = 138 + 23 * static_cast<int>(o);
        char line[24];
        // Negative levels show as 000, and the shown number has no upper bound. A level of 0.75
        // prints "OSC 1 075".
        const int shown = std::max(0, truncScaled(100.0, level));
        screen.text(224, top, printTo(line, sizeof line, "OSC %u %03d", o + 1, shown), Screen::fg);
        screen.rect(222, top + 10, 85, 3, Screen::trackColor);
        screen.rect(222, top + 10, std::min(truncScaled(85.0, level), 98), 3, Screen::amber);
    }
    screen.text(222, 205, "PAD FX SEQ", Screen::muted);
}

void spaceMeter(Screen& screen, const Preset& preset)
{
    const float space = clamped(preset.space, 0.0f, 1.0f);
    screen.text(223, 112, "SPACE", Screen::amber, 2);
    panel(screen, 237, 131, 280, 194);
    // The bar grows up from 194 by up to 58 pixels. Space 0.5 gives top = 192 - 29 = 163, which is
    // a bar 32 pixels high. Space 0 still leaves a 3-pixel stub.
    const int top = 192 - truncScaled(58.0, space);
    screen.rect(240, top, 38, 195 - top, Screen::amber);
    char value[8];
    // Clear of the MIDI line at (222, 211), which the value's rows 202 .. 211
    // would overlap.
    screen.text(241, 198, printTo(value, sizeof value, "%03d", truncScaled(100.0, space)), Screen::fg, 2);
}

void operatorGraph(Screen& screen, const HybridOscillator& osc, unsigned fmOperator)
{
    // An fmSix of 0.5 or more means six operators, which matches operatorCount. The modulo keeps
    // any stored algorithm number inside the table that fmAlgorithmText and fmGraph read.
    const unsigned operators = osc.fmSix >= 0.5f ? 6 : 4;
    const unsigned algorithm = osc.algorithm % fmAlgorithmCount;
    screen.text(222, 112, operators == 6 ? "FM / 6 OPS" : "FM / 4 OPS", Screen::amber);
    screen.text(222, 122, fmAlgorithmText(algorithm), Screen::muted);
    const FmGraph graph = fmGraph(algorithm, operators);
    // Operators are laid out two per row, 48 pixels apart, with rows 24 pixels apart. OP1 is at
    // (222, 131), OP2 at (270, 131) and OP3 at (222, 155), and six operators reach row 179.
    const auto left = [](unsigned k) { return 222 + 48 * static_cast<int>(k % 2); };
    const auto top = [](unsigned k) { return 131 + 24 * static_cast<int>(k / 2); };
    // The links are drawn before the boxes so that the boxes cover their ends. Each link joins the
    // box centres at +12, +8.
    for (unsigned k = 0; k < operators; ++k) {
        for (unsigned j = 0; j < operators; ++j) {
            // Bit j of input[k] set means operator j feeds operator k.
            if ((graph.input[k] >> j) & 1u)
                screen.line(left(j) + 12, top(j) + 8, left(k) + 12, top(k) + 8, Screen::muted);
        }
    }
    for (unsigned k = 0; k < operators; ++k) {
        // A set carriers bit draws the box in amber with dark text, which is what the "AMBER=OUT"
        // caption explains.
        const bool carrier = (graph.carriers >> k) & 1u;
        screen.rect(left(k), top(k), 39, 16, carrier ? Screen::amber : Screen::trackColor);
        char label[8];
        screen.text(left(k) + 7, top(k) + 6, printTo(label, sizeof label, "OP%u", k + 1),
                    carrier ? Screen::bg : Screen::fg);
    }
    // The modulo keeps an operator chosen in six-operator mode inside the four boxes of a
    // four-operator graph. The underline sits one pixel below the 16-pixel box.
    const unsigned selected = fmOperator % operators;
    screen.line(left(selected), top(selected) + 17, left(selected) + 39, top(selected) + 17, highlight);
    // Above the MIDI line at (222, 211), which a caption at 207 would overlap.
    screen.text(222, 201, "AMBER=OUT", Screen::muted);
}

double grainWindow(int shape, double t)
{
    // All four windows are 0 at both ends. Shape 1 is a Hann window. Shape 2 is a triangle. Shape
    // 3 ramps over the first and last twelfth and holds at 1 between them. The default is the
    // parabola 4t(1 - t), which peaks at 1 when t is 0.5.
    switch (shape) {
    case 1: return 0.5 - 0.5 * std::cos(twoPiDouble * t);
    case 2: return 1.0 - std::fabs(2.0 * t - 1.0);
    case 3: return std::min(1.0, 12.0 * std::min(t, 1.0 - t));
    default: return 4.0 * t * (1.0 - t);
    }
}

void grainCloud(Screen& screen, const ScreenState& state, const HybridOscillator& osc)
{
    screen.text(222, 112, "GRAIN CLOUD", Screen::amber);
    // An empty name shows "FACTORY". The last argument bounds the text to the name's array, so the
    // text call never reads past it.
    screen.text(222, 123, state.wavetableName[0] != '\0' ? state.wavetableName : "FACTORY", Screen::muted,
                1, sizeof state.wavetableName);
    // Trace values are clamped to -1..1 and drawn up to 25 pixels either side of y 165.
    const auto pointY = [&](unsigned i) { return 165 - truncScaled(25.0, clamped(state.wavetableTrace[i], -1.0f, 1.0f)); };
    for (unsigned i = 0; i + 1 < tracePoints; ++i) {
        // Integer division spreads the points over 84 columns, so that index 63 lands on column
        // 306.
        screen.line(222 + static_cast<int>(84 * i / 63), pointY(i), 222 + static_cast<int>(84 * (i + 1) / 63),
                    pointY(i + 1), Screen::muted);
    }
    // Four markers follow the playback position, each 0.23 further on and wrapped to 0..1 by the
    // fractional part. Position 0.9 puts the second marker at 1.13, which becomes 0.13 and x = 223
    // + 10. Each later marker starts 3 pixels lower and is 6 pixels shorter, giving heights 40,
    // 34, 28 and 22.
    for (int g = 0; g < 4; ++g) {
        const double at = static_cast<double>(state.wavetablePosition) + 0.23 * g;
        const double fraction = at - std::floor(at);
        screen.rect(223 + truncScaled(78.0, fraction), 144 + 3 * g, 3, 40 - 6 * g, Screen::amber);
    }
    const float rawShape = osc.grainShape;
    // Negative, NaN or 4-and-above shapes fall back to window 0, the parabola. Other values
    // truncate, so 2.7 selects window 2.
    const int shape = rawShape >= 0.0f && rawShape < 4.0f ? static_cast<int>(rawShape) : 0;
    // The window is a small 12-pixel-high outline above y 196, under the cloud.
    curve(screen, 83, [&](int i) { return 196 - truncScaled(12.0, grainWindow(shape, i / 83.0)); });
    screen.text(222, 203, "PCM / 4 GRAINS", Screen::muted);
}

double analogWave(const HybridOscillator& osc, double x)
{
    // x runs over one cycle 0..1, and the result lies in -1..1. The pulse stays high while x is
    // below the width. Any other wave is drawn as a sine.
    switch (osc.wave) {
    case Wave::Saw: return 2.0 * x - 1.0;
    case Wave::Pulse: return x < static_cast<double>(osc.width) ? 1.0 : -1.0;
    case Wave::Triangle: return 1.0 - 4.0 * std::fabs(x - 0.5);
    default: return std::sin(twoPiDouble * x);
    }
}

void analogPicture(Screen& screen, const HybridOscillator& osc)
{
    screen.text(222, 112, "ANALOG WAVE", Screen::amber);
    panel(screen, 220, 130, 308, 194);
    // Dividing by 84 spans exactly one cycle, from x 0 at column 222 to x 1 at column 306, around
    // a centre at y 162.
    curve(screen, 84, [&](int i) { return 162 - truncScaled(27.0, analogWave(osc, i / 84.0)); });
    screen.text(222, 201, waveName(osc.wave), Screen::muted);
}

void padKeys(Screen& screen, const ScreenState& state)
{
    screen.text(223, 112, "PAD KEYS", Screen::muted);
    for (int i = 0; i < static_cast<int>(padCount); ++i) {
        // Pads fill rows of four from the bottom up. Pad 1 is at (223, 187), and pad 5 starts the
        // row above at y 167.
        const int x = 223 + 22 * (i % 4);
        const int y = 187 - 20 * (i / 4);
        const bool held = state.pads[i];
        screen.rect(x, y, 19, 17, held ? Screen::amber : Screen::trackColor);
        screen.rect(x + 2, y + 2, 15, 2, held ? highlight : slider);
        char number[4];
        screen.text(x + 3, y + 7, printTo(number, sizeof number, "%d", i + 1), held ? Screen::bg : Screen::muted);
    }
}

struct MeshPoint {
    int x;
    int y;
};

// A point of the wavetable drawn at depth g (1 far .. 0 near), x along the
// cycle 0..1 and value v.
MeshPoint meshPoint(double g, double x, float v)
{
    // Depth g shrinks the point by k = 1 / (1 + 0.4g), shifts it right by 17g and lifts it by 45g.
    // g 0, x 0.5, v 0 lands on (256, 177). g 1 with the same x and v lands on (268, 145).
    const double k = 1.0 / (1.0 + 0.4 * g);
    return {256 + truncScaled(k, 17.0 * g + 65.0 * (x - 0.5)), 177 - truncScaled(k, 16.0 * clamped(v, -1.0f, 1.0f) + 45.0 * g)};
}

MeshPoint framePoint(const ScreenState& state, unsigned f, unsigned j)
{
    // Frame f sits at depth 1 - f / 7, so frame 0 is farthest and frame 7 nearest. Point j is
    // placed at x = j / 31.
    return meshPoint(1.0 - f / 7.0, j / 31.0, state.wavetableMesh[f][j]);
}

void wavetablePicture(Screen& screen, const ScreenState& state)
{
    screen.text(221, 112, "WAVETABLE 3D", Screen::muted);
    panel(screen, 219, 124, 310, 196);
    // Frames are drawn from far to near, in alternating colours, so each nearer line is drawn over
    // the farther ones.
    for (unsigned f = 0; f < meshFrames; ++f) {
        const Color color = f % 2 == 0 ? meshEven : meshOdd;
        MeshPoint from = framePoint(state, f, 0);
        for (unsigned j = 1; j < meshPoints; ++j) {
            const MeshPoint to = framePoint(state, f, j);
            screen.line(from.x, from.y, to.x, to.y, color);
            from = to;
        }
    }
    // Every eighth point is joined to the same point of the next frame, which gives the mesh its
    // lengthwise ribs.
    for (unsigned f = 0; f + 1 < meshFrames; ++f) {
        for (unsigned j = 0; j < meshPoints; j += 8) {
            const MeshPoint a = framePoint(state, f, j);
            const MeshPoint b = framePoint(state, f + 1, j);
            screen.line(a.x, a.y, b.x, b.y, meshJoin);
        }
    }
    const float p = clamped(state.wavetablePosition, 0.0f, 1.0f);
    // The live trace is drawn at the depth that matches the position. Position 1 lies on the
    // nearest frame, and position 0 on the farthest.
    const double depth = 1.0 - p;
    MeshPoint from = meshPoint(depth, 0.0, state.wavetableTrace[0]);
    for (unsigned i = 1; i < tracePoints; ++i) {
        const MeshPoint to = meshPoint(depth, i / 63.0, state.wavetableTrace[i]);
        screen.line(from.x, from.y, to.x, to.y, Screen::amber);
        from = to;
    }
    screen.rect(223, 192, 84, 2, slider);
    // The knob moves over 81 pixels of the 84-pixel track. p 0.5 puts it at x 263 and prints
    // "MORPH 50".
    screen.rect(223 + truncScaled(81.0, p), 190, 3, 6, Screen::flameLight);
    char morph[12];
    screen.text(222, 201, printTo(morph, sizeof morph, "MORPH %02d", truncScaled(100.0, p)), Screen::amber);
}

} // namespace

void rightPanel(Screen& screen, const ScreenState& state)
{
    const Preset& preset = state.preset;
    const Page page = state.page;
    // The modulo keeps any oscEditor value inside the oscillator array.
    const HybridOscillator& edited = preset.osc[state.oscEditor % hybridOscillatorCount];
    // A negative context means the page belongs to no oscillator. In that case only the edited
    // oscillator can pick the FM or granular picture.
    const int context = sourceContext(page);
    // The order of the tests decides which picture wins. Page-specific pictures come first. FM and
    // granular follow, but only for hybrid sounds and only from the edited oscillator. The analog
    // wave comes from the page's own oscillator. The pad keys show whenever no wavetable picture
    // applies.
    if (noisePage(page))
        noiseEnvelope(screen, preset);
    else if (page == Page::Lfo2 || page == Page::Lfo2Clock || page == Page::Lfo3 || page == Page::Lfo3Clock)
        motionPicture(screen, preset, page == Page::Lfo3 || page == Page::Lfo3Clock);
    else if (page == Page::HybridMixer)
        mixer(screen, preset);
    else if (page == Page::Performance)
        spaceMeter(screen, preset);
    else if (preset.hybrid && edited.source == OscSource::FM)
        operatorGraph(screen, edited, state.fmOperator);
    else if (preset.hybrid && edited.source == OscSource::Granular)
        grainCloud(screen, state, edited);
    else if (context >= 0 && preset.osc[static_cast<unsigned>(context)].source == OscSource::Analog)
        analogPicture(screen, preset.osc[static_cast<unsigned>(context)]);
    else if (!wavetableShown(state))
        padKeys(screen, state);
    else
        wavetablePicture(screen, state);
}

} // namespace zolt::mpc::view
