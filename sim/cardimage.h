// The simulated card's image file: the card's 960 bytes, card address 1 first, nothing
// else. A save never leaves a half-written image behind: it replaces the image whole
// (platform/savefile/savefile.h).
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace sim {

constexpr int CardSize = 960;
using CardMemory = std::array<uint8_t, CardSize>;

enum class ImageLoad : uint8_t { Loaded, Missing, Damaged, Unreadable };

// Reads the image at path into card. Missing: no file there; Damaged: the file is not
// exactly CardSize bytes long; Unreadable: it could not be opened or read. card is
// changed only when the result is Loaded.
ImageLoad LoadCardImage(const std::string &path, CardMemory &card);

// Replaces the image at path with card, whole. False (errno set) when it could not;
// the old image, if any, is then still whole.
bool SaveCardImage(const std::string &path, const CardMemory &card);

}  // namespace sim
