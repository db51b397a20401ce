// SPDX-License-Identifier: MIT
#include "controls/ctypeplate.h"

#include "resources/resources.h"
#include "resources/typeplate_info.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

// Loads bitmap fonts from resources and draws short texts with them. A font id leads to a base
// name, the name to glyph records and a glyph sheet, and the records supply the measuring and the
// source rectangles for drawing. A load that stops early leaves the record list empty, which the
// measuring and drawing methods take as a font without glyphs. The text views keep a string and a
// justification; the display view holds a counted reference on its font, works out the start
// position itself and hands the string to the font.
bool CTypeplateResource::findBaseName(long id, char (&name)[40]) {
    name[0] = 0;
    // The longest key fits: 14 characters of prefix, at most 20 for a 64-bit id with its sign, and
    // the zero make 35 bytes.
    char key[40];
    std::snprintf(key, sizeof key, "TypeplateInfo_%ld", id);
    const char* value = vorlex::findInfoString(key);
    if (!value) {
        return false;
    }
    const size_t length = std::strlen(value);
    // A name that does not fit is not cut to a different one.
    if (length == 0 || length >= sizeof name) {
        return false;
    }
    std::memcpy(name, value, length + 1);
    return true;
}

CTypeplateResource::CTypeplateResource(long id, int verticalSourceOffset)
    : verticalOffset(verticalSourceOffset) {
    char base[40];
    // Returning early leaves records empty, so isLoaded() is false and the object can still be
    // used and destroyed.
    if (!findBaseName(id, base)) {
        return;
    }
    const std::string name(base);
    vorlex::ResourceData info;
    if (!vorlex::findResource((name + ".tab").c_str(), info)) {
        return;
    }
    // The sheet is decoded when text is first drawn, at the density of that window.
    sheet = new CHVBitmap((name + ".png").c_str(), 255, CBitmapDecode::kOnFirstUse);
    if (!sheet->isLoaded()) {
        return;
    }
    load(info.data, info.size);
}

CTypeplateResource::CTypeplateResource(const uint8_t* infoData, size_t infoSize,
                                       CHVBitmap* glyphSheet, int verticalSourceOffset)
    : sheet(glyphSheet), verticalOffset(verticalSourceOffset) {
    if (sheet) {
        sheet->remember();
    }
    if (sheet && sheet->isLoaded()) {
        load(infoData, infoSize);
    }
}

CTypeplateResource::~CTypeplateResource() {
    // Gives back the one reference the font holds: the one from new in the first constructor, or
    // the one remember() took in the second.
    if (sheet) {
        sheet->forget();
    }
}

void CTypeplateResource::load(const uint8_t* infoData, size_t infoSize) {
    // The parser checks the glyph count against the file's length, so a short or corrupt file
    // leaves the font without glyphs instead of reading past its end.
    vorlex::TypeplateInfo info;
    if (!infoData || !vorlex::parseTypeplateInfo(infoData, infoSize, info)) {
        return;
    }
    records.reserve(info.glyphs.size());
    // Codes without a record keep index 0 and so show the first glyph.
    characterMap.fill(0);
    maxHeight = 0;
    for (size_t i = 0; i < info.glyphs.size(); ++i) {
        const vorlex::TypeplateGlyph& g = info.glyphs[i];
        CTypeplateCharInfo r;
        r.character = static_cast<char>(g.character);
        r.sourceX = g.sourceX;
        r.sourceY = g.sourceY;
        r.width = g.width;
        r.height = g.height;
        r.xOffset = g.xOffset;
        r.advance = g.advance;
        records.push_back(r);
        characterMap[g.character] = static_cast<int16_t>(i); // a later record wins
        maxHeight = std::max<int>(maxHeight, g.height);
    }
}

CTypeplateCharInfo CTypeplateResource::getCharacterInfo(char c) const {
    // The map holds 0 for unknown characters, and index 0 exists only when there is at least one
    // record.
    if (records.empty()) {
        return CTypeplateCharInfo();
    }
    // Without the unsigned cast, a byte such as 0xE9 would be negative where char is signed and
    // index before the map; with it the index is 233.
    return records[static_cast<size_t>(characterMap[static_cast<unsigned char>(c)])];
}

// The result can be negative: advance 3 with x offset 5 gives -2.
long CTypeplateResource::netAdvance(char c) const {
    const CTypeplateCharInfo r = getCharacterInfo(c);
    return static_cast<long>(r.advance) - static_cast<long>(r.xOffset);
}

void CTypeplateResource::setAlpha(unsigned char a) {
    if (sheet) {
        sheet->setAlpha(a);
    }
}

unsigned char CTypeplateResource::getAlpha() const {
    return sheet ? sheet->getAlpha() : 0;
}

long CTypeplateResource::getStringWidth(const std::string& s) const {
    long width = 0;
    for (char c : s) {
        width += netAdvance(c);
    }
    return width;
}

short CTypeplateResource::characterIndexInString(long x, const std::string& s) const {
    long sum = 0;
    size_t i = 0;
    for (; i < s.size(); ++i) {
        sum += netAdvance(s[i]);
        // The comparison is strict. With net advances of 5, 5, 5 and x = 5, the first sum of 5
        // does not stop the loop but 10 does, so the result is 1.
        if (sum > x) {
            break;
        }
    }
    return static_cast<short>(std::min<size_t>(i, SHRT_MAX));
}

void CTypeplateResource::drawText(CDrawContext* context, CPoint where, const std::string& text,
                                  CHoriTxtAlign align) {
    if (!context || !sheet || records.empty()) {
        return;
    }
    // where.h is the left edge, the right edge or the middle of the measured width, depending on
    // align. Centring a width of 31 on 100 starts the pen at 100 - 15 = 85.
    CCoord pen = where.h;
    if (align == kRightText) {
        pen = where.h - getStringWidth(text);
    } else if (align == kCenterText) {
        pen = where.h - getStringWidth(text) / 2;
    }
    for (char c : text) {
        const CTypeplateCharInfo r = getCharacterInfo(c);
        const CCoord left = pen - r.xOffset;
        const CRect dest(left, where.v, left + r.width, where.v + r.height);
        // The vertical offset moves the source row only, so one info file can serve several rows
        // of glyphs in a sheet: sourceY 10 with offset 20 reads from row 30.
        const CPoint source(r.sourceX, static_cast<CCoord>(r.sourceY) + verticalOffset);
        sheet->draw(context, dest, source);
        // With the pen at 100, x offset 2 and advance 9, the glyph starts at 98 and the next pen
        // position is 109.
        pen += r.advance;
    }
}

// ---------------------------------------------------------------------------------------------

namespace {
// A plain cast could turn a long length negative; 40000 becomes 32767 here.
short clampedLength(size_t length) {
    return static_cast<short>(std::min<size_t>(length, SHRT_MAX));
}
} // namespace

CCharacterDisplay::CCharacterDisplay(const CRect& size) : CView(size) {}

void CCharacterDisplay::setDisplayString(const std::string& s) {
    if (s != text) {
        text = s;
        setDirty(true);
    }
    // Set even when the text is equal, because setDisplayStringAtPosition can change the text and
    // leave this count behind.
    sizeInChars = clampedLength(s.size());
}

void CCharacterDisplay::setDisplayString(const char* s) {
    setDisplayString(std::string(s ? s : ""));
}

void CCharacterDisplay::setDisplayStringAtPosition(const std::string& s, short position) {
    const size_t p = position < 0 ? 0 : static_cast<size_t>(position);
    // std::string::replace throws when the position lies past the end, so the padding has to come
    // first.
    if (p > text.size()) {
        text.resize(p, ' ');
    }
    // The count stops at the end of the text and the rest of s is appended: "XYZ" at 4 in "abcdef"
    // replaces two characters and gives "abcdXYZ".
    text.replace(p, std::min(s.size(), text.size() - p), s);
    setDirty(true);
}

void CCharacterDisplay::setDisplayStringAtPosition(const char* s, short position) {
    setDisplayStringAtPosition(std::string(s ? s : ""), position);
}

void CCharacterDisplay::clear() {
    text.clear();
    setDirty(true);
}

void CCharacterDisplay::setJustification(short j) {
    if (j != justification) {
        justification = j;
        setDirty(true);
    }
}

bool CCharacterDisplay::isTypeOf(const char* className) const {
    if (className && std::strcmp(className, "CCharacterDisplay") == 0) {
        return true;
    }
    return CView::isTypeOf(className);
}

// ---------------------------------------------------------------------------------------------

CHVTextDisplay::CHVTextDisplay(const CRect& size, long tag, CTypeplateResource* f,
                               const char* initialText, short j, unsigned char alpha)
    : CCharacterDisplay(size), font(f) {
    (void)tag;
    if (font) {
        font->remember();
        font->setAlpha(alpha);
    }
    justification = j;
    setDisplayString(initialText);
    setAlpha(alpha);
}

CHVTextDisplay::CHVTextDisplay(const CHVTextDisplay& other)
    : CCharacterDisplay(other), font(other.font) {
    // Both copies call forget() when destroyed, so the new one needs its own reference.
    if (font) {
        font->remember();
    }
}

CHVTextDisplay::~CHVTextDisplay() {
    if (font) {
        font->forget();
    }
}

void CHVTextDisplay::setAlpha(unsigned char alpha) {
    setTransparency(alpha < 255);
    if (font) {
        font->setAlpha(alpha);
    }
}

void CHVTextDisplay::draw(CDrawContext* context) {
    // Cleared before the font check, so a view without a font does not stay dirty.
    setDirty(false);
    if (!font) {
        return;
    }
    // The count may exceed the text, for example after clear(), so the smaller of the two bounds
    // the loop.
    const size_t n = std::min<size_t>(text.size(), sizeInChars < 0 ? 0 : sizeInChars);
    CCoord x = size.left;
    if (justification == 1 || justification == 2) {
        int16_t w = 0; // measured in 16 bits, as the read-outs always have been
        for (size_t i = 0; i < n; ++i) {
            const CTypeplateCharInfo r = font->getCharacterInfo(text[i]);
            w = static_cast<int16_t>(w + (static_cast<int>(r.advance) - r.xOffset));
        }
        // For a view from 10 to 110 and a width of 31, centring starts at 60 - 15 = 45 and right
        // alignment at 110 - 31 = 79.
        if (justification == 1) {
            x = (size.left + size.right) / 2 - w / 2;
        } else {
            x = size.right - w;
        }
    }
    // x already includes the justification; passing another alignment would shift the text a
    // second time.
    font->drawText(context, CPoint(x, size.top), text, kLeftText);
}

bool CHVTextDisplay::isTypeOf(const char* className) const {
    if (className && std::strcmp(className, "CHVTextDisplay") == 0) {
        return true;
    }
    return CCharacterDisplay::isTypeOf(className);
}
