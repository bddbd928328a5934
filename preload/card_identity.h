// Which card a PCM stream belongs to. In the host the card's ALSA identifier
// (/proc/asound/cardN/id) tells the device's own outputs apart; under the
// self-check the fixture's cards 900 and 901 stand in for them.
#pragma once

#include "zolt/native_observer.h"

#include <cstddef>

namespace zolt::host {

// "I2S" is the main output, "UAC2Gadget" the USB audio gadget; anything
// else (or no identifier) is Unknown.
CardKind cardKindOfIdentifier(const char* identifier);

// Reads up to 63 bytes of /proc/asound/card<card>/id into `out` (trailing
// spaces, carriage returns and line feeds removed); false for a card outside
// 0..255 or an unreadable file. The file is opened through the C library's
// open, so a test shim placed before the library can answer it.
bool readCardIdentifier(int card, char* out, std::size_t outBytes);

// True when card `card` (0..255) has exactly the identifier `expected`
// ("MIDI" for the device's MIDI port, "Surface" for its control surface).
bool cardIdentifierIs(int card, const char* expected);

// The kind of a card in the host (by identifier) or under the self-check
// (900 OwnI2s, 901 OwnUsb).
CardKind hostCardKind(int card);
CardKind selfCheckCardKind(int card);

} // namespace zolt::host
