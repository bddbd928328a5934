/*
 * Copies the name, turning each space, control, DEL or non-ASCII byte into '_'.
 */
#include "status_name.h"

namespace zolt::linux_platform {

std::string statusName(std::string_view name)
{
    std::string out(name);
    for (char& c : out) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x21 || b > 0x7E)
            c = '_';
    }
    return out;
}

} // namespace zolt::linux_platform
