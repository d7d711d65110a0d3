// The text screen of the simulated PC as a VGA would show it: 9x16 character cells drawn with
// a PC console font, written as a PNG.
#pragma once

#include "pcsim/pc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pictures {

using pcsim::Pc;

// The VGA font of Debian's console-data package, in code page 437 order with a Unicode table.
inline constexpr const char* DefaultFontPath = "/usr/share/consolefonts/default8x16.psf.gz";
inline constexpr const char* DefaultFontPackage = "console-data";

// An 8-pixel-wide PSF console font (version 1 or 2, gzip-compressed or not).
struct Font {
    int height = 0;
    std::vector<uint8_t> bitmaps;   // height bytes a glyph, bit 7 the leftmost pixel
    int glyphs = 0;
    std::vector<int> glyphOfByte;   // code page 437 byte -> glyph index
};

// False with `error` set when the file is missing or not such a font.
bool LoadFont(const std::string& path, Font& font, std::string& error);

// Pixels as indices into the 16 colours of the VGA text palette.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;    // width * height, row by row
    uint8_t At(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

// Red, green and blue of VGA text colour `index` (0-15).
uint32_t VgaColour(int index);

// The screen as a VGA in 80x25 text mode shows it: 720x400, the cursor drawn as an underline.
// Blink is off in the picture: attribute bit 7 takes no part.
Picture RenderScreen(const Pc& pc, const Font& font, bool cursor = true);

bool WritePng(const std::string& path, const Picture& picture, std::string& error);
// Any PNG, returned as 0xRRGGBB pixels.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& rgb, std::string& error);

}  // namespace pictures
