// The preset library's file format: one named sound per small text file
// (".talvo") on the card. A file carries its display name, the names of the
// wavetable and sample banks it uses (by name, so a sound survives a change in
// the order of the user's banks) and every parameter as a 14-bit knob value
// in the body syntax of the performance file. Version 9 is written; 1..9 are
// read.
//
// Besides the library worker, the render tool reads these files: it calls
// loadLibraryPreset(path, preset, name, wave, nullptr, nullptr) and renders
// the preset as it renders a factory sound.
#pragma once

#include "zolt/atomic_save.h"
#include "zolt/preset.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zolt::host {

inline constexpr std::uint32_t libraryFileVersion = 9;
inline constexpr std::size_t libraryFileMinBytes = 20;
inline constexpr std::size_t libraryFileMaxBytes = 8192;
inline constexpr std::size_t libraryNameMaxBytes = 249;  // 255 minus ".talvo"
inline constexpr std::size_t libraryBankNameMaxChars = 23;
inline constexpr char libraryExtension[] = ".talvo";
inline constexpr char factoryBankName[] = "FACTORY"; // the built-in bank
inline constexpr unsigned libraryOscillatorNames = 3;

// A display name that is also safe as a file name on any card: 1 to 249
// bytes of valid UTF-8 (no overlong forms, no surrogates, nothing above
// U+10FFFF), neither "." nor "..", not ending in a space or a dot, and
// without control characters, DEL or any of " * / : < > ? \ |.
bool safeLibraryName(std::string_view name);

// A bank name as the file stores it: at most 23 characters, no tab,
// carriage return or newline.
bool libraryBankName(std::string_view name);

// Reads a whole library file: a regular file (never through a symbolic
// link) of 20 to 8192 bytes. The second form reads `name` inside the folder
// descriptor `folder`.
bool libraryFileRead(const char* path, std::string& text);
bool libraryFileRead(int folder, const char* name, std::string& text);

// The sound in a library file's text: the preset (the first factory sound,
// of the legacy bank for version 1, with every stored parameter applied and
// sanitised), its display name and bank names. `waves` (three names, one per
// oscillator) and `noise` may be null. Outputs are written only on success.
bool parseLibraryPreset(const char* text, std::size_t bytes, Preset& preset, std::string& name,
                        std::string& wave, std::string* waves, std::string* noise);

// libraryFileRead + parseLibraryPreset.
bool loadLibraryPreset(const char* path, Preset& preset, std::string& name, std::string& wave,
                       std::string* waves, std::string* noise);

// The version-9 text of a sound. `waves` (three names) null: every
// oscillator uses `wave`; `noise` null: "FACTORY". Empty when the name or a
// bank name is not acceptable.
std::string formatLibraryPreset(const Preset& preset, std::string_view name, std::string_view wave,
                                const std::string* waves, const std::string* noise);

// Writes a sound to `path` through the atomic save: with `replace` over an
// existing file, otherwise never over an existing name (errno EEXIST then).
// Refuses a target that is a symbolic link. A failed save leaves the target
// untouched. The second form writes `fileName` inside the folder descriptor
// `folder`.
bool saveLibraryPreset(const char* path, const Preset& preset, std::string_view name, std::string_view wave,
                       const std::string* waves, bool replace, const std::string* noise,
                       const FileCalls& calls = realFileCalls());
bool saveLibraryPreset(int folder, const char* fileName, const Preset& preset, std::string_view name,
                       std::string_view wave, const std::string* waves, bool replace, const std::string* noise,
                       const FileCalls& calls = realFileCalls());

} // namespace zolt::host
