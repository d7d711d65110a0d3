// Renders the simulated PC's text screen with a PSF console font and writes it as a PNG.
#include "pictures/screenshot.h"

#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <map>
#include <memory>

namespace pictures {

using namespace pcsim;

namespace {

// Code page 437 in Unicode; the control range has the glyphs the VGA shows for those bytes.
const uint16_t Cp437[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Indexed by the attribute's colour number, as 0xRRGGBB: bit 0 adds blue, bit 1 green, bit 2 red
// and bit 3 brightness. Colour 6 is the exception, brown AA5500 and not the dark yellow AAAA00.
const uint32_t Palette[16] = {
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
};

// Eight pixels from the font and the ninth column the VGA adds, so 80 characters make 720 pixels.
constexpr int CellWidth = 9;
// The VGA's default text cursor covers scan lines 13 and 14 of a 16-line cell.
constexpr int CursorFirstLine = 13, CursorLastLine = 14;

bool ReadWhole(const std::string& path, std::vector<uint8_t>& data)
{
    gzFile f = gzopen(path.c_str(), "rb");  // reads plain files as they are
    if (!f)
        return false;
    uint8_t buf[8192];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0)
        data.insert(data.end(), buf, buf + n);
    // gzread gives 0 at the end of the file and a negative number on an error, so the last value
    // tells a complete read from a broken one.
    bool ok = n == 0;
    gzclose(f);
    return ok;
}

// The caller makes sure that four bytes are there. Each byte is widened to unsigned first, since a
// top byte of 80h or more would otherwise shift into the sign of an int.
uint32_t Le32(const std::vector<uint8_t>& d, size_t at)
{
    return uint32_t(d[at]) | uint32_t(d[at + 1]) << 8 | uint32_t(d[at + 2]) << 16 | uint32_t(d[at + 3]) << 24;
}

// PSF1 lists each glyph's code points as 16-bit words, FFFFh ending a glyph and FFFEh starting
// sequences; PSF2 does the same in UTF-8 with FFh and FEh.
void ReadUnicodeTable(const std::vector<uint8_t>& d, size_t at, int glyphs, bool psf2, std::map<uint32_t, int>& map)
{
    int glyph = 0;
    bool sequence = false;
    while (glyph < glyphs && at < d.size()) {
        uint32_t cp;
        if (!psf2) {
            // A lone byte at the end is no code point and ends the table.
            if (at + 1 >= d.size())
                break;
            cp = uint32_t(d[at] | d[at + 1] << 8);
            at += 2;
            if (cp == 0xFFFF) {
                ++glyph;
                sequence = false;
                continue;
            }
            // Everything up to the glyph's end mark is then passed over: sequences combine several
            // code points, and the lookup by code page needs single ones.
            if (cp == 0xFFFE) {
                sequence = true;
                continue;
            }
        } else {
            uint8_t b = d[at++];
            if (b == 0xFF) {
                ++glyph;
                sequence = false;
                continue;
            }
            if (b == 0xFE) {
                sequence = true;
                continue;
            }
            // The lead byte tells how many bytes follow and how many of its own bits count. For E2
            // 98 BA two follow, the mask 3Fh >> 2 = 0Fh leaves 2, and six bits from each of the
            // others give 98h and then 263Ah.
            int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
            cp = extra ? b & (0x3F >> extra) : b;
            for (int i = 0; i < extra && at < d.size(); ++i)
                cp = cp << 6 | (d[at++] & 0x3F);
        }
        // emplace keeps an existing entry, so the first glyph that lists a code point wins.
        if (!sequence)
            map.emplace(cp, glyph);
    }
}

}  // namespace

// Reads either PSF version into the same form, one byte for each glyph row, then works out which
// glyph each of the 256 screen bytes shows.
bool LoadFont(const std::string& path, Font& font, std::string& error)
{
    std::vector<uint8_t> d;
    if (!ReadWhole(path, d)) {
        error = "cannot read the font " + path + ": install Debian's " + DefaultFontPackage +
                " package (scripts/setup.sh does) or give another PSF font";
        return false;
    }
    size_t table = 0;
    bool hasTable = false, psf2 = false;
    // The PSF1 header has four bytes: two of signature, the mode and the height. Mode bit 0
    // doubles the glyphs to 512, bit 1 announces the Unicode table.
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        font.glyphs = d[2] & 0x01 ? 512 : 256;
        font.height = d[3];
        hasTable = d[2] & 0x02;
        // The copy stops at the end of a short file, which the size test further down then
        // notices.
        font.bitmaps.assign(d.begin() + 4, d.begin() + std::min(d.size(), size_t(4 + font.glyphs * font.height)));
        // For 256 glyphs of 16 lines the table starts at 4 + 4096 = 4100.
        table = 4 + size_t(font.glyphs * font.height);
    } else if (d.size() >= 32 && Le32(d, 0) == 0x864AB572) {
        psf2 = true;
        uint32_t header = Le32(d, 8), flags = Le32(d, 12), bytes = Le32(d, 20), width = Le32(d, 28);
        font.glyphs = int(Le32(d, 16));
        font.height = int(Le32(d, 24));
        // At 8 pixels a row is one byte, so a glyph must take exactly as many bytes as it has
        // lines; RenderScreen relies on this layout.
        if (width != 8 || bytes != uint32_t(font.height)) {
            error = path + " is not an 8-pixel-wide font";
            return false;
        }
        hasTable = flags & 1;
        table = header + size_t(font.glyphs) * bytes;
        if (table <= d.size())
            font.bitmaps.assign(d.begin() + header, d.begin() + long(table));
    } else {
        error = path + " is not a PSF console font";
        return false;
    }
    // Both formats pass through here. RenderScreen indexes the bitmaps without a check of its own,
    // so they must be complete.
    if (font.height <= 0 || font.bitmaps.size() != size_t(font.glyphs * font.height)) {
        error = path + " is cut short";
        return false;
    }
    std::map<uint32_t, int> unicode;
    if (hasTable)
        ReadUnicodeTable(d, table, font.glyphs, psf2, unicode);
    font.glyphOfByte.resize(256);
    for (int b = 0; b < 256; ++b) {
        // Byte C9h, for example, looks for U+2554, wherever the font keeps that glyph.
        auto it = unicode.find(Cp437[b]);
        // Without a table, or for a character it lacks, the font is taken to be in code page order.
        font.glyphOfByte[size_t(b)] = it != unicode.end() ? it->second : b < font.glyphs ? b : '?';
    }
    return true;
}

// The mask keeps any index within the table, so 17 gives the colour of 1.
uint32_t VgaColour(int index) { return Palette[index & 15]; }

// Draws each character cell as palette indices, not as colours; WritePng adds the palette. The
// font must come from a successful LoadFont, which fills both tables used here.
Picture RenderScreen(const Pc& pc, const Font& font, bool cursor)
{
    std::vector<std::string> rows;
    // The number of rows isn't asked for: the first empty line ends the screen.
    for (std::string line; !(line = pc.ScreenLine(int(rows.size()))).empty();)
        rows.push_back(line);
    Picture p;
    // The first row sets the width for all of them; a screen without rows gives a picture of 0 by
    // 0.
    p.width = rows.empty() ? 0 : int(rows[0].size()) * CellWidth;
    p.height = int(rows.size()) * font.height;
    p.pixels.assign(size_t(p.width) * size_t(p.height), 0);
    for (int row = 0; row < int(rows.size()); ++row)
        for (int col = 0; col < int(rows[size_t(row)].size()); ++col) {
            uint8_t ch = uint8_t(rows[size_t(row)][size_t(col)]);
            uint8_t attr = pc.ScreenAttr(row, col);
            // Attribute 1Fh gives white (15) on blue (1). Bit 7 belongs to neither colour and is
            // left out.
            uint8_t fg = attr & 0x0F, bg = (attr >> 4) & 0x07;
            const uint8_t* glyph = &font.bitmaps[size_t(font.glyphOfByte[ch] * font.height)];
            // The VGA's ninth column repeats the eighth only for the line-drawing characters,
            // so that their lines join; every other character gets background there.
            bool lineDrawing = ch >= 0xC0 && ch <= 0xDF;
            bool cursorHere = cursor && row == pc.CursorRow() && col == pc.CursorCol();
            for (int y = 0; y < font.height; ++y) {
                uint8_t bits = glyph[y];
                bool under = cursorHere && y >= CursorFirstLine && y <= CursorLastLine;
                uint8_t* out = &p.pixels[size_t(row * font.height + y) * size_t(p.width) + size_t(col * CellWidth)];
                // Bit 7 is the leftmost pixel. Under the cursor the whole line takes the
                // foreground colour, the ninth column included.
                for (int x = 0; x < 8; ++x)
                    out[x] = under || (bits & (0x80 >> x)) ? fg : bg;
                out[8] = under || (lineDrawing && (bits & 1)) ? fg : bg;
            }
        }
    return p;
}

bool WritePng(const std::string& path, const Picture& picture, std::string& error)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) {
        error = "cannot write " + path;
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this test, so it has to stand before the first
    // call that writes. A failed allocation takes the same way out, and everything opened so far
    // is released.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        error = "libpng failed to write " + path;
        return false;
    }
    png_init_io(png, f);
    png_set_compression_level(png, 9);
    // Four bits an index: sixteen colours is all a text screen has.
    png_set_IHDR(png, info, png_uint_32(picture.width), png_uint_32(picture.height), 4, PNG_COLOR_TYPE_PALETTE,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[16];
    for (int i = 0; i < 16; ++i)
        colours[i] = {png_byte(Palette[i] >> 16), png_byte(Palette[i] >> 8), png_byte(Palette[i])};
    png_set_PLTE(png, info, colours, 16);
    png_write_info(png, info);
    // Two pixels share a byte, and an odd width rounds up: 721 pixels need 361 bytes.
    std::vector<png_byte> row(size_t(picture.width + 1) / 2);
    for (int y = 0; y < picture.height; ++y) {
        // The pixels are or-ed in, so the row above must be cleared first.
        std::fill(row.begin(), row.end(), 0);
        // The left pixel of a pair goes into the upper half: 1 and 15 become 1Fh. Indices must
        // stay below 16 or they would spill into the neighbour, which RenderScreen's masks ensure.
        for (int x = 0; x < picture.width; ++x)
            row[size_t(x / 2)] |= png_byte(picture.At(x, y) << (x % 2 ? 0 : 4));
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only now, so a full disk can show up here after libpng has
    // finished without an error.
    bool ok = fclose(f) == 0;
    if (!ok)
        error = "cannot write " + path;
    return ok;
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<uint32_t>& rgb, std::string& error)
{
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return false;
    }
    // libpng converts whatever the file holds to three bytes a pixel, so the four-bit palette
    // images of WritePng come back as plain colours.
    image.format = PNG_FORMAT_RGB;
    std::vector<png_byte> buf(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, buf.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return false;
    }
    width = int(image.width);
    height = int(image.height);
    rgb.resize(size_t(width) * size_t(height));
    // Packs the bytes as in Palette: AA, 55, 00 become AA5500h, so the result compares directly
    // with VgaColour.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = uint32_t(buf[i * 3]) << 16 | uint32_t(buf[i * 3 + 1]) << 8 | buf[i * 3 + 2];
    return true;
}

}  // namespace pictures
