// zolt_make_builtin_wavetable [output]: writes the source of the built-in
// wavetable (to stdout without an argument). Run it after changing a recipe
// in builtin_wavetable_gen.cpp and commit records/builtin_wavetable/builtin_wavetable_data.cpp.
#include <cstdio>
#include <memory>

#include "builtin_wavetable_gen.h"

int main(int argc, char** argv) {
    auto table = std::make_unique<zolt::Wavetable>();
    zolt::tools::synthesizeBuiltinWavetable(*table);
    const std::string text = zolt::tools::builtinWavetableSource(*table);
    std::FILE* out = argc > 1 ? std::fopen(argv[1], "wb") : stdout;
    if (!out) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    if ((argc > 1 ? std::fclose(out) : std::fflush(out)) != 0 || !ok) {
        std::fprintf(stderr, "write failed\n");
        return 1;
    }
    return 0;
}
