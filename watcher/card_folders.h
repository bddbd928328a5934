// The system's folders on the card: card-root/TALVO-8/presets (the preset
// library) and card-root/TALVO-8/Exports (loop exports). The card root is the
// output directory's grandparent, checked with it; below it every folder must
// be a real directory, never a symbolic link, so nothing the card holds can
// send the watcher's writes somewhere else.
#pragma once

#include <string>

namespace zolt::linux_platform {

inline constexpr char cardAppFolder[] = "TALVO-8";
inline constexpr char cardPresetsFolder[] = "presets";
inline constexpr char cardExportsFolder[] = "Exports";

// card-root/TALVO-8/<leaf>.
std::string cardFolder(const std::string& cardRoot, const char* leaf);

// Opens `folder`, a path of the form card-root/TALVO-8/<leaf>, component by
// component below the card root without following a symbolic link; with
// `create` the two folders are made first where they are missing. Returns a
// directory descriptor (close it), or -1 when the path has another form, a
// component is a link or not a directory, or it cannot be made or opened.
int openCardFolder(const std::string& folder, bool create);

} // namespace zolt::linux_platform
