// SPDX-License-Identifier: MIT
// Bitmap fonts from the plug-in's resources, and the text views that draw with them.
#pragma once

#include "controls/chvcontrol.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

// One glyph record of a font's info file, 16 bytes as stored there.
struct CTypeplateCharInfo {
    char character = 0;
    unsigned char reserved[3] = {0, 0, 0};
    uint16_t sourceX = 0;
    uint16_t sourceY = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t xOffset = 0; // drawn this far left of the pen
    uint16_t advance = 0; // pen movement after the glyph
};
static_assert(sizeof(CTypeplateCharInfo) == 16, "a glyph record is 16 bytes");

// A bitmap font: the glyph metrics of the info file "B.tab" and the glyph sheet "B.png", where
// B is the information-dictionary entry "TypeplateInfo_<id>". A font whose entry, info file or
// sheet is missing or corrupt has no glyphs: it measures every text as 0 wide and draws
// nothing. Characters the font lacks are drawn as its first glyph.
//
// Unchanged after construction but for the sheet's alpha, an atomic byte shared by every view
// that draws with the font; so windows on different threads may share one font. The sheet is
// decoded at the first draw, at the density that window needs.
class CTypeplateResource : public CBaseObject {
public:
    CTypeplateResource(long id, int verticalSourceOffset);
    // From the bytes of an info file and a sheet the caller made; the font takes its own
    // reference on the sheet.
    CTypeplateResource(const uint8_t* infoData, size_t infoSize, CHVBitmap* sheet,
                       int verticalSourceOffset);
    ~CTypeplateResource() override;
    CTypeplateResource(const CTypeplateResource&) = delete;

    virtual CTypeplateCharInfo getCharacterInfo(char c) const;
    virtual CHVBitmap* getCharacterBitmap() const { return sheet; }
    virtual int getMaxCharacterHeight() const { return maxHeight; }
    // Each glyph is drawn xOffset left of the pen with its top at where.v.
    virtual void drawText(CDrawContext* context, CPoint where, const std::string& text,
                          CHoriTxtAlign align);
    virtual void setAlpha(unsigned char a);
    virtual unsigned char getAlpha() const;
    // The sum of (advance - x offset) over the characters.
    virtual long getStringWidth(const std::string& s) const;
    // Index of the first character after which that running sum exceeds x; the length when
    // none does.
    virtual short characterIndexInString(long x, const std::string& s) const;

    bool isLoaded() const { return !records.empty(); }
    size_t getGlyphCount() const { return records.size(); }
    int getVerticalSourceOffset() const { return verticalOffset; }

    // Base name of font id from the information dictionary into name (at most 39 bytes and a
    // zero); false when the entry is missing or too long.
    static bool findBaseName(long id, char (&name)[40]);

private:
    void load(const uint8_t* infoData, size_t infoSize);
    // The advance less the x offset of a character, as the width rules add it up.
    long netAdvance(char c) const;

    CHVBitmap* sheet = nullptr;
    std::vector<CTypeplateCharInfo> records;
    std::array<int16_t, 256> characterMap{}; // by unsigned character code; 0 for missing ones
    int maxHeight = 0;
    int verticalOffset = 0;
};

// A view holding a short text and its justification (0 left, 1 centre, 2 right).
//
// The text setters are for the UI thread: they change a string that draw reads.
class CCharacterDisplay : public CView {
public:
    explicit CCharacterDisplay(const CRect& size);

    virtual void setDisplayString(const std::string& s);
    virtual void setDisplayString(const char* s);
    // Replaces length(s) characters from position on with s, extending the text where it runs
    // past the end. A position past the end pads with spaces up to it; a negative one counts
    // as 0. The size in characters stays.
    virtual void setDisplayStringAtPosition(const std::string& s, short position);
    virtual void setDisplayStringAtPosition(const char* s, short position);
    virtual void clear();
    virtual void setJustification(short j);
    virtual void setAutoErase(bool state) { autoErase = state; }
    virtual short getSizeInChars() const { return sizeInChars; }

    const std::string& getDisplayString() const { return text; }
    short getJustification() const { return justification; }
    bool getAutoErase() const { return autoErase; }

    bool isTypeOf(const char* className) const override;

protected:
    short sizeInChars = 0;
    std::string text;
    bool autoErase = true;
    short justification = 1;
};

// Draws its text with a bitmap font. Centring and right alignment measure only the first
// getSizeInChars() characters; all of them are drawn. No background is painted.
class CHVTextDisplay : public CCharacterDisplay {
public:
    // tag is not used.
    CHVTextDisplay(const CRect& size, long tag, CTypeplateResource* font, const char* text,
                   short justification, unsigned char alpha);
    ~CHVTextDisplay() override;
    CHVTextDisplay(const CHVTextDisplay& other);

    void draw(CDrawContext* context) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CHVTextDisplay(*this); }

    // Below 255 the view is transparent; the shared font draws at this alpha for every view.
    virtual void setAlpha(unsigned char alpha);
    CTypeplateResource* getFont() const { return font; }

protected:
    CTypeplateResource* font;
};
