// SPDX-License-Identifier: MIT
#include "resources/typeplate_info.h"

namespace vorlex {

namespace {

// Converts bitmap font info between its byte form and a list of glyph records, and checks those
// records against a sheet's size. Reader and writer use the same offsets, so a change to one must
// be made in the other. Numbers are stored low byte first and assembled bytewise, independent of
// the host's byte order and alignment.
uint16_t readU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

void writeU16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v & 0xff);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

// The list is cleared first and filled only after all checks pass, so a failed parse leaves it
// empty.
bool parseTypeplateInfo(const uint8_t* data, size_t size, TypeplateInfo& out) {
    out.glyphs.clear();
    if (!data || size < kTypeplateHeaderSize) {
        return false;
    }
    const size_t count = readU16(data + 10);
    if (count == 0 || count > kTypeplateMaxGlyphs) {
        return false;
    }
    // The size check above keeps this subtraction from wrapping. Dividing rounds down, so a
    // partial last record doesn't count, while surplus bytes are accepted.
    if ((size - kTypeplateHeaderSize) / kTypeplateRecordSize < count) {
        return false;
    }
    out.glyphs.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* r = data + kTypeplateHeaderSize + i * kTypeplateRecordSize;
        TypeplateGlyph& g = out.glyphs[i];
        g.character = r[0];
        g.sourceX = readU16(r + 4);
        g.sourceY = readU16(r + 6);
        g.width = readU16(r + 8);
        g.height = readU16(r + 10);
        g.xOffset = readU16(r + 12);
        g.advance = readU16(r + 14);
    }
    return true;
}

// Edges may touch: a glyph with sourceY 0 and height 12 at offset 4 needs a sheet at least 16
// high. An empty list fits.
bool typeplateFitsSheet(const TypeplateInfo& info, long sheetWidth, long sheetHeight,
                        long verticalOffset) {
    for (const TypeplateGlyph& g : info.glyphs) {
        const long top = static_cast<long>(g.sourceY) + verticalOffset;
        if (top < 0 || static_cast<long>(g.sourceX) + g.width > sheetWidth ||
            top + g.height > sheetHeight) {
            return false;
        }
    }
    return true;
}

std::vector<uint8_t> writeTypeplateInfo(const TypeplateInfo& info) {
    const size_t count = info.glyphs.size();
    // Zero filling gives record bytes 1 to 3, which are never written below, a fixed value.
    std::vector<uint8_t> out(kTypeplateHeaderSize + count * kTypeplateRecordSize, 0);
    static const char kMagic[10] = {'T', 'Y', 'P', 'E', 'P', 'L', 'A', 'T', 'E', 0};
    for (size_t i = 0; i < sizeof kMagic; ++i) {
        out[i] = static_cast<uint8_t>(kMagic[i]);
    }
    writeU16(out.data() + 10, static_cast<uint16_t>(count));
    for (size_t i = 0; i < count; ++i) {
        uint8_t* r = out.data() + kTypeplateHeaderSize + i * kTypeplateRecordSize;
        const TypeplateGlyph& g = info.glyphs[i];
        r[0] = g.character;
        writeU16(r + 4, g.sourceX);
        writeU16(r + 6, g.sourceY);
        writeU16(r + 8, g.width);
        writeU16(r + 10, g.height);
        writeU16(r + 12, g.xOffset);
        writeU16(r + 14, g.advance);
    }
    return out;
}

} // namespace vorlex
