/*
 * Reads a sound card's ALSA identifier from /proc, trims its line ending and classifies it; the
 * self-check instead classifies the fixture's fixed card numbers without touching any file.
 */
#include "card_identity.h"

#include "own_io.h"

#include <fcntl.h>

#include <cstdio>
#include <cstring>

namespace zolt::host {

namespace {

constexpr int highestCard = 255;
constexpr std::size_t identifierBytes = 63;
constexpr int ownI2sCard = 900;
constexpr int ownUsbCard = 901;

} // namespace

CardKind cardKindOfIdentifier(const char* identifier)
{
    if (std::strcmp(identifier, "I2S") == 0)
        return CardKind::I2s;
    if (std::strcmp(identifier, "UAC2Gadget") == 0)
        return CardKind::Usb;
    return CardKind::Unknown;
}

bool readCardIdentifier(int card, char* out, std::size_t outBytes)
{
    // The buffer must take 63 bytes plus a terminator, so 64 bytes is the smallest size accepted.
    if (card < 0 || card > highestCard || outBytes < identifierBytes + 1)
        return false;
    char path[64];
    std::snprintf(path, sizeof path, "/proc/asound/card%u/id", static_cast<unsigned>(card));
    const int fd = ::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    // At most 63 bytes are read, which keeps the terminator written below inside the buffer; an
    // empty file gives an empty identifier and still returns true.
    const ssize_t n = ownRead(fd, out, identifierBytes);
    ownClose(fd);
    if (n < 0)
        return false;
    std::size_t length = static_cast<std::size_t>(n);
    // For example "I2S\n" (4 bytes) is trimmed to length 3.
    while (length > 0 && (out[length - 1] == ' ' || out[length - 1] == '\r' || out[length - 1] == '\n'))
        --length;
    out[length] = '\0';
    return true;
}

bool cardIdentifierIs(int card, const char* expected)
{
    char identifier[identifierBytes + 1];
    return readCardIdentifier(card, identifier, sizeof identifier) && std::strcmp(identifier, expected) == 0;
}

CardKind hostCardKind(int card)
{
    char identifier[identifierBytes + 1];
    return readCardIdentifier(card, identifier, sizeof identifier) ? cardKindOfIdentifier(identifier)
                                                                   : CardKind::Unknown;
}

CardKind selfCheckCardKind(int card)
{
    // Only these two numbers are recognised; every other card is Unknown here.
    if (card == ownUsbCard)
        return CardKind::OwnUsb;
    if (card == ownI2sCard)
        return CardKind::OwnI2s;
    return CardKind::Unknown;
}

} // namespace zolt::host
