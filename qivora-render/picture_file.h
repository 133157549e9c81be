// Picture files for the inputs: reading with clear failures, telling a
// picture from other files by its content, decoding to RGBA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qivora-render/input_source.h"

namespace qrender {

constexpr std::size_t kLargestPictureFile = 256u << 20;  // bytes
constexpr long long kLargestPictureArea = 100000000;     // pixels

// Reads at most `limit` bytes of a regular file. False with `error` set to
// "cannot read NAME: reason".
bool readFileStart(const std::string& name, std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error);

enum class PictureKind { None, Still, Gif };
// What the first bytes say; TGA, which has no signature, also by its name.
PictureKind pictureKind(const std::string& name, const std::vector<std::uint8_t>& bytes);
// .png .jpg .jpeg .bmp .tga (stills; GIFs are asked for apart).
bool hasPictureExtension(const std::string& name);
bool hasGifExtension(const std::string& name);

// Decodes a whole file's bytes. False with `error` set to
// "cannot read NAME: reason".
bool decodePicture(const std::string& name, const std::vector<std::uint8_t>& bytes, Picture& picture,
                   std::string& error);
// Reads and decodes.
bool loadPicture(const std::string& name, Picture& picture, std::string& error);

}  // namespace qrender
