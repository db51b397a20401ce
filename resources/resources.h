// SPDX-License-Identifier: MIT
// The plug-in's embedded files (images, glyph sheets, font info files) and its information
// dictionary. Everything is compiled into the plug-in; nothing is read from disk.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlex {

struct ResourceData {
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// The file embedded under name (its file name, e.g. "bmp10000.png", "20000.tab"); false and an
// empty out when there is none or name is null.
bool findResource(const char* name, ResourceData& out);
// The image with integer id: "bmp%05d" with the extensions png, bmp, jpg, pict tried in that
// order. On success nameOut (if given, at least 16 bytes) receives the file name found.
bool findImageResource(long id, ResourceData& out, char* nameOut = nullptr, size_t nameSize = 0);

// Listing, in no particular order.
size_t resourceCount();
const char* resourceName(size_t index); // null past the end

// A string entry of the information dictionary, or null. "TypeplateInfo_<id>" names the base
// name B of a bitmap font: its info file is "B.tab", its glyph sheet "B.png".
const char* findInfoString(const char* key);

} // namespace vorlex
