// The validity rule shared by the bank writer and the bank reader, and the
// header of a fresh table.
#include "zolt/wavetable.h"

#include <cmath>
#include <cstring>

namespace zolt {

bool validWavetable(const Wavetable& table) {
    if (table.magic != wavetableMagic || table.version != wavetableVersion || table.frameCount != Wavetable::frames)
        return false;
    for (float v : table.data) {
        // Written so that NaN fails as well.
        if (!(std::fabs(v) <= Wavetable::limit))
            return false;
    }
    return true;
}

void setDefaultWavetableHeader(Wavetable& table) {
    table.magic = wavetableMagic;
    table.version = wavetableVersion;
    table.sourceFrames = Wavetable::size;
    table.sourceRate = 44100;
    table.frameCount = Wavetable::frames;
    std::memset(table.reserved, 0, sizeof table.reserved);
}

} // namespace zolt
