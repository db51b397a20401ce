// SPDX-License-Identifier: MIT
// Reading a bitmap font's info file (".tab").
//
// Layout, little-endian: bytes 0-9 free, 10-11 glyph count G, 12-19 free, then G records of
// 16 bytes: character code (1), free (3), source x, source y, width, height, x offset, advance
// (2 each, unsigned).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vorlex {

inline constexpr size_t kTypeplateHeaderSize = 20;
inline constexpr size_t kTypeplateRecordSize = 16;
inline constexpr size_t kTypeplateMaxGlyphs = 127;

struct TypeplateGlyph {
    uint8_t character = 0;
    uint16_t sourceX = 0;
    uint16_t sourceY = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t xOffset = 0; // drawn this far left of the pen
    uint16_t advance = 0; // pen movement after the glyph
};

struct TypeplateInfo {
    std::vector<TypeplateGlyph> glyphs; // in file order
};

// Parses an info file. Rejects (false, out emptied) a file shorter than its header, a glyph
// count of 0 (glyph 0 stands in for missing characters, so it must exist) or above 127, and a
// file too short for its records. Bytes after the records are ignored.
bool parseTypeplateInfo(const uint8_t* data, size_t size, TypeplateInfo& out);

// Whether every glyph lies inside a sheet of the given size, also when taken from
// verticalOffset pixels lower.
bool typeplateFitsSheet(const TypeplateInfo& info, long sheetWidth, long sheetHeight,
                        long verticalOffset = 0);

// Writes an info file in the same layout (used by the font generator and by tests).
std::vector<uint8_t> writeTypeplateInfo(const TypeplateInfo& info);

} // namespace vorlex
