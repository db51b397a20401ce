// SPDX-License-Identifier: MIT
#include "tests/controls/controls_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// Checks a bitmap font, from its glyph records to the pixels it draws, and the text display built
// on it. Fonts are counted by reference, so the smart pointer here gives up the test's share with
// forget instead of delete. The font tests build one from a small info file and sheet, ask it for
// widths and indices, or draw into a fresh frame and look for coloured pixels. The display tests
// share one font among views in a frame and find the text by its inked columns.
struct FontDeleter {
    void operator()(CTypeplateResource* f) const { f->forget(); }
};
using FontRef = std::unique_ptr<CTypeplateResource, FontDeleter>;

// Any colour but the frame's black (or an untouched buffer's transparent black).
bool inked(const TestFrame& frame, CCoord x, CCoord y) {
    const CColor c = frame->getPixel(x, y);
    return c.red || c.green || c.blue;
}

// Draws text with the font into a fresh frame.
void drawInto(TestFrame& frame, CTypeplateResource* font, CPoint where, const std::string& text,
              CHoriTxtAlign align) {
    cairo_t* cr = cairo_create(frame->getBackBuffer());
    {
        // The inner block ends the draw context before the cairo_t it was built on is destroyed
        // below.
        CDrawContext context(cr, frame.frame);
        font->drawText(&context, where, text, align);
    }
    cairo_destroy(cr);
}

// A character takes its advance less its x offset. For 'A' that is 5, and "1.5" adds 10 + 4 + 10 =
// 24. The letters of "xyz" have no record and count as '#', 5 each.
TEST(CTypeplateResource, WidthSumsAdvanceLessXOffset) {
    FontRef font(makeTestFont());
    const struct {
        const char* text;
        long width;
    } cases[] = {
        {"", 0}, {"A", 5}, {"AA", 10}, {"0", 10}, {"1.5", 24}, {"#", 5}, {"xyz", 15},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(font->getStringWidth(c.text), c.width) << '"' << c.text << '"';
    }
}

// In "01" the running sums are 10 and 20, so x 19 is still inside character 1, while x 20 passes
// both and gives 2, the length. A negative x gives the first character.
TEST(CTypeplateResource, CharacterIndexIsTheFirstWhoseRunningSumExceedsX) {
    FontRef font(makeTestFont());
    const struct {
        long x;
        const char* text;
        short index;
    } cases[] = {
        {0, "", 0},   {100, "", 0},  {4, "A", 0},   {5, "A", 1},   {-1, "AA", 0},
        {9, "AA", 1}, {10, "AA", 2}, {12, "01", 1}, {19, "01", 1}, {20, "01", 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(font->characterIndexInString(c.x, c.text), c.index)
            << "x " << c.x << " in \"" << c.text << '"';
    }
}

TEST(CTypeplateResource, MissingCharactersUseGlyphZero) {
    FontRef font(makeTestFont());
    const CTypeplateCharInfo hash = font->getCharacterInfo('#');
    // '\x80' and '\xff' are negative where char is signed, so a lookup that used them directly as
    // an index would read before its table.
    for (char c : {'x', 'q', '\x80', '\xff', '\0'}) {
        const CTypeplateCharInfo r = font->getCharacterInfo(c);
        EXPECT_EQ(std::memcmp(&r, &hash, sizeof r), 0) << int(c);
    }
    // Three blocks of glyph 0: 4 pixels wide every 5 pixels.
    RecordingListener listener;
    TestFrame frame(listener, 40, 20);
    drawInto(frame, font.get(), CPoint(0, 0), "xyz", kLeftText);
    // The blocks cover columns 0-3, 5-8 and 10-13. Columns 4 and 9 are the gaps, and nothing may
    // follow from 14 on.
    for (CCoord x = 0; x < 16; ++x) {
        EXPECT_EQ(inked(frame, x, 2), x < 14 && x % 5 != 4) << "x " << x;
    }
}

TEST(CTypeplateResource, LaterRecordOfACharacterWins) {
    const std::vector<uint8_t> info =
        makeInfoFile({{'#', 0, 0, 4, 8, 0, 5}, {'A', 0, 0, 4, 8, 0, 7}, {'A', 0, 0, 4, 9, 1, 10}});
    CHVBitmap* sheet = new CHVBitmap(CCoord(8), CCoord(8), 255);
    FontRef font(new CTypeplateResource(info.data(), info.size(), sheet, 0));
    sheet->forget();
    // The second 'A' record gives 10 - 1 = 9; the first would have given 7 - 0 = 7.
    EXPECT_EQ(font->getStringWidth("A"), 9);
    EXPECT_EQ(font->getMaxCharacterHeight(), 9);
}

TEST(CTypeplateResource, GlyphIsDrawnXOffsetLeftOfThePen) {
    FontRef font(makeTestFont());
    RecordingListener listener;
    TestFrame frame(listener, 40, 20);
    // With the pen at 10 and an x offset of 2, the five columns of 'A' are 8 to 12. The checks sit
    // on both sides of each edge.
    drawInto(frame, font.get(), CPoint(10, 0), "A", kLeftText);
    EXPECT_FALSE(inked(frame, 7, 2));
    EXPECT_TRUE(inked(frame, 8, 2));
    EXPECT_TRUE(inked(frame, 12, 2));
    EXPECT_FALSE(inked(frame, 13, 2));
}

TEST(CTypeplateResource, AlignmentMovesThePenByTheWidth) {
    FontRef font(makeTestFont());
    // "00" is 20 wide, so from the pen at 50 right alignment starts at 30 and centring at 40.
    const struct {
        CHoriTxtAlign align;
        const char* text;
        CCoord firstInked;
    } cases[] = {
        {kLeftText, "00", 50},
        {kRightText, "00", 30},
        {kCenterText, "00", 40},
        {kCenterText, "A", 46}, // the pen at 50 - 5 / 2 = 48, the glyph 2 further left
    };
    for (const auto& c : cases) {
        RecordingListener listener;
        TestFrame frame(listener, 100, 20);
        drawInto(frame, font.get(), CPoint(50, 0), c.text, c.align);
        CCoord first = -1;
        for (CCoord x = 0; x < 100 && first < 0; ++x) {
            if (inked(frame, x, 2)) {
                first = x;
            }
        }
        EXPECT_EQ(first, c.firstInked) << "alignment " << c.align << " \"" << c.text << '"';
    }
}

TEST(CTypeplateResource, VerticalSourceOffsetTakesGlyphsFromLower) {
    // The offset moves the row read from the sheet, not the row drawn to. With 4, the red that was
    // the lower part of the glyph becomes its top, and blue from further down follows. The glyph
    // still covers rows 2 to 9, so row 10 stays empty.
    const struct {
        int offset;
        CColor top;
        CColor bottom;
    } cases[] = {
        {0, kYellowCColor, kRedCColor},
        {4, kRedCColor, kBlueCColor},
    };
    for (const auto& c : cases) {
        FontRef font(makeTestFont(c.offset));
        RecordingListener listener;
        TestFrame frame(listener, 40, 20);
        drawInto(frame, font.get(), CPoint(2, 2), "#", kLeftText);
        EXPECT_TRUE(sameColor(frame->getPixel(3, 2), c.top)) << "offset " << c.offset;
        EXPECT_TRUE(sameColor(frame->getPixel(3, 9), c.bottom)) << "offset " << c.offset;
        EXPECT_FALSE(inked(frame, 3, 10)) << "offset " << c.offset;
    }
}

// Writes the glyph count into bytes 10 and 11, low byte first: 200 becomes 0xc8, 0x00. The file is
// taken by value, so the caller's bytes keep their own count.
std::vector<uint8_t> withCount(std::vector<uint8_t> file, uint16_t count) {
    file[10] = static_cast<uint8_t>(count & 0xff);
    file[11] = static_cast<uint8_t>(count >> 8);
    return file;
}

TEST(CTypeplateResource, ShortOrCorruptInfoFileLeavesTheFontAbsent) {
    const std::vector<uint8_t> good =
        makeInfoFile({{'#', 0, 0, 4, 8, 0, 5}, {'A', 0, 0, 4, 8, 0, 7}});
    std::vector<uint8_t> truncated = good;
    truncated.resize(good.size() - 1);
    std::vector<uint8_t> headerOnly = good;
    headerOnly.resize(19);
    // The file is also stretched to the 20 header bytes plus 200 records of 16, 3220 in all. Its
    // length then fits the count, which leaves the count itself as the reason for refusal.
    std::vector<uint8_t> many = withCount(good, 200);
    many.resize(20 + 16 * 200, 0);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"shorter than its header", headerOnly},
        {"no glyphs", withCount(good, 0)},
        {"more glyphs than bytes", withCount(good, 3)},
        {"last record cut short", truncated},
        {"more than 127 glyphs", many},
    };
    for (const auto& c : cases) {
        CHVBitmap* sheet = new CHVBitmap(CCoord(8), CCoord(8), 255);
        FontRef font(new CTypeplateResource(c.bytes.data(), c.bytes.size(), sheet, 0));
        sheet->forget();
        // Loading is all or nothing: '#' has a whole record in the truncated file too, yet it
        // measures 0. An absent font must still answer each question and accept a draw, which then
        // leaves no ink.
        EXPECT_FALSE(font->isLoaded()) << c.name;
        EXPECT_EQ(font->getStringWidth("AA#"), 0) << c.name;
        EXPECT_EQ(font->getMaxCharacterHeight(), 0) << c.name;
        EXPECT_EQ(font->getCharacterInfo('A').advance, 0) << c.name;
        RecordingListener listener;
        TestFrame frame(listener, 20, 10);
        drawInto(frame, font.get(), CPoint(0, 0), "AA", kLeftText);
        EXPECT_FALSE(inked(frame, 1, 1)) << c.name;
    }
    // Sound glyph records are not enough; a font without its sheet counts as absent too.
    FontRef noSheet(new CTypeplateResource(good.data(), good.size(), nullptr, 0));
    EXPECT_FALSE(noSheet->isLoaded());
}

TEST(CTypeplateResource, BundleFontsLoadByIdAndUnknownIdsAreAbsent) {
    for (long id : {20000L, 20001L}) {
        FontRef font(new CTypeplateResource(id, id == 20001 ? 4 : 0));
        EXPECT_TRUE(font->isLoaded()) << id;
        EXPECT_GT(font->getMaxCharacterHeight(), 0) << id;
        EXPECT_GT(font->getStringWidth("0123456789%dB"), 0) << id;
        EXPECT_EQ(font->getAlpha(), 255) << id;
    }
    FontRef unknown(new CTypeplateResource(20009, 0));
    EXPECT_FALSE(unknown->isLoaded());
    EXPECT_EQ(unknown->getStringWidth("12"), 0);
}

// ---------------------------------------------------------------------------------------------

class TextDisplayTest : public ::testing::Test {
protected:
    TextDisplayTest() : font(makeTestFont()), frame(listener, 120, 20) {}
    // The view spans x 10 to 110, so its middle is 60. The frame takes the view over, and the
    // pointer returned is only for the test to use.
    CHVTextDisplay* addDisplay(const char* text, short justification, unsigned char alpha = 255) {
        auto* d =
            new CHVTextDisplay(CRect(10, 2, 110, 12), 1002, font.get(), text, justification, alpha);
        frame->addView(d);
        return d;
    }
    // Leftmost and rightmost inked columns of row 4.
    std::pair<CCoord, CCoord> inkedSpan() {
        // Draws first, so the span reflects the present text. With no ink in the row both ends
        // stay -1.
        frame->renderAll();
        CCoord first = -1, last = -1;
        for (CCoord x = 0; x < 120; ++x) {
            if (inked(frame, x, 4)) {
                if (first < 0) {
                    first = x;
                }
                last = x;
            }
        }
        return {first, last};
    }
    // Declared first and so destroyed last, after the frame and the views in it that draw with
    // this font.
    FontRef font;
    RecordingListener listener;
    TestFrame frame;
};

TEST_F(TextDisplayTest, SameTextTwiceMarksDirtyOnce) {
    CHVTextDisplay* d = addDisplay("0%", 2);
    d->setDirty(false);
    d->setDisplayString("50");
    EXPECT_TRUE(d->isDirty());
    d->setDirty(false);
    // The std::string overload must make the same comparison as the const char* one, or equal text
    // would cause a needless redraw.
    d->setDisplayString(std::string("50"));
    EXPECT_FALSE(d->isDirty());
    EXPECT_EQ(d->getSizeInChars(), 2);
}

TEST_F(TextDisplayTest, JustificationPlacesTheText) {
    // "00" is 20 wide in a view from 10 to 110: left starts at 10, centred at 60 - 10 = 50, right
    // at 110 - 20 = 90.
    const struct {
        short justification;
        CCoord first;
    } cases[] = {{0, 10}, {1, 50}, {2, 90}};
    for (const auto& c : cases) {
        CHVTextDisplay* d = addDisplay("00", c.justification);
        EXPECT_EQ(inkedSpan().first, c.first) << "justification " << c.justification;
        frame->removeView(d);
    }
}

TEST_F(TextDisplayTest, CentringMeasuresOnlyTheSizeInCharacters) {
    CHVTextDisplay* d = addDisplay("00", 1);
    d->setDisplayStringAtPosition("11", 2);
    EXPECT_EQ(d->getDisplayString(), "0011");
    EXPECT_EQ(d->getSizeInChars(), 2);
    // Centred on 60 by the width of two characters (20), all four drawn.
    EXPECT_EQ(inkedSpan(), std::make_pair(CCoord(50), CCoord(87)));

    d->setDisplayString("0011");
    // Setting the whole string renews the size to 4 characters, so the text now starts at 60 - 40
    // / 2 = 40.
    EXPECT_EQ(inkedSpan(), std::make_pair(CCoord(40), CCoord(77)));
}

TEST_F(TextDisplayTest, SetAtPositionReplacesAndExtends) {
    // A position past the end is reached with spaces, so "1" at 4 after "00" leaves two between
    // them. A negative position counts as 0. The size in characters stays that of the starting
    // text, and even an empty insert marks the view dirty.
    const struct {
        const char* start;
        const char* insert;
        short position;
        const char* result;
    } cases[] = {
        {"0000", "11", 1, "0110"}, {"00", "123", 1, "0123"}, {"00", "1", 2, "001"},
        {"00", "1", 4, "00  1"},   {"00", "1", -3, "10"},    {"", "", 0, ""},
    };
    for (const auto& c : cases) {
        CHVTextDisplay d(CRect(0, 0, 10, 10), 0, font.get(), c.start, 0, 255);
        d.setDirty(false);
        d.setDisplayStringAtPosition(c.insert, c.position);
        EXPECT_EQ(d.getDisplayString(), c.result)
            << c.start << " + " << c.insert << " at " << c.position;
        EXPECT_TRUE(d.isDirty());
        EXPECT_EQ(d.getSizeInChars(), static_cast<short>(std::strlen(c.start)));
    }
}

TEST_F(TextDisplayTest, ClearDrawsNothing) {
    CHVTextDisplay* d = addDisplay("00", 1);
    d->clear();
    EXPECT_EQ(inkedSpan().first, -1);
    // Clearing removes the text but keeps the size used for centring.
    EXPECT_EQ(d->getSizeInChars(), 2);
}

TEST_F(TextDisplayTest, AlphaBelowOpaqueIsSharedThroughTheFont) {
    CHVTextDisplay* opaque = addDisplay("00", 0, 255);
    EXPECT_FALSE(opaque->getTransparency());
    // Building this view sets the font's alpha to 128, and the font is shared, so the earlier view
    // draws at 128 as well. The transparency flag belongs to each view.
    CHVTextDisplay* faint = addDisplay("00", 2, 128);
    EXPECT_TRUE(faint->getTransparency());
    EXPECT_EQ(font->getAlpha(), 128);
    // Yellow glyph rows at half strength over the frame's black.
    frame->renderAll();
    EXPECT_NEAR(frame->getPixel(12, 4).red, 128, 2) << "the opaque view draws at 128 too";
    EXPECT_NEAR(frame->getPixel(92, 4).red, 128, 2);
}

TEST_F(TextDisplayTest, HoldsAFontReference) {
    const long before = font->getNbReference();
    {
        CHVTextDisplay d(CRect(0, 0, 10, 10), 0, font.get(), "1", 0, 255);
        EXPECT_EQ(font->getNbReference(), before + 1);
    }
    EXPECT_EQ(font->getNbReference(), before);
    // Neither a font nor a text is required: a null text becomes an empty string.
    CHVTextDisplay none(CRect(0, 0, 10, 10), 0, nullptr, nullptr, 1, 100);
    EXPECT_EQ(none.getDisplayString(), "");
}

} // namespace
