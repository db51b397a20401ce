// SPDX-License-Identifier: MIT
#include "platform/gui/vstgui.h"
#include "resources/resources.h"
#include "resources/typeplate_info.h"
#include <cairo.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using vorlex::ResourceData;
using vorlex::TypeplateGlyph;
using vorlex::TypeplateInfo;

TEST(EmbeddedResourcesTest, ImagesCarryTheSizesTheWindowNeeds) {
    // Frame sizes are fixed by the window's layout; 10000 and 10001 only need to exist.
    struct Case {
        long id;
        CCoord width, height; // 0: any
    };
    // Zero width switches off the size check for an entry, and its height is then ignored.
    const Case cases[] = {
        {10000, 0, 0},     {10001, 0, 0},   {10002, 17, 22}, {10003, 28, 46}, {10004, 70, 26},
        {10005, 89, 26},   {10006, 74, 26}, {10007, 50, 26}, {10008, 50, 26}, {10009, 75, 39},
        {10010, 273, 273}, {10011, 75, 39}, {10012, 50, 26},
    };
    for (const Case& c : cases) {
        CBitmap* b = new CBitmap(c.id);
        EXPECT_TRUE(b->isLoaded()) << c.id;
        // The id alone was given, so the name shows which file the lookup settled on: 10002
        // becomes "bmp10002.png".
        EXPECT_EQ(b->getResourceName(), "bmp" + std::to_string(c.id) + ".png");
        if (c.width) {
            EXPECT_EQ(b->getWidth(), c.width) << c.id;
            EXPECT_EQ(b->getHeight(), c.height) << c.id;
        }
        b->forget();
    }
    CBitmap background(10000);
    EXPECT_GE(background.getWidth(), 705) << "the controls reach x = 705";
    EXPECT_GE(background.getHeight(), 321) << "the about image reaches y = 321";
}

TEST(EmbeddedResourcesTest, MissingResourcesAreAbsent) {
    ResourceData d;
    EXPECT_FALSE(vorlex::findResource("no-such-file.png", d));
    // A failed lookup must leave the pointer null, so a caller that looks at d.data finds nothing
    // stale.
    EXPECT_EQ(d.data, nullptr);
    EXPECT_FALSE(vorlex::findResource(nullptr, d));
    EXPECT_FALSE(vorlex::findImageResource(9999, d));
    EXPECT_EQ(vorlex::findInfoString("TypeplateInfo_20009"), nullptr);
    EXPECT_EQ(vorlex::findInfoString(nullptr), nullptr);

    CBitmap missing(12345L);
    EXPECT_FALSE(missing.isLoaded());
    EXPECT_EQ(missing.getWidth(), 0);
    EXPECT_EQ(missing.getHeight(), 0);
    CBitmap missingByName("bmp12345.png");
    EXPECT_FALSE(missingByName.isLoaded());
    // A resource that is no image is not loaded either.
    CBitmap notAnImage("20000.tab");
    EXPECT_FALSE(notAnImage.isLoaded());
}

TEST(EmbeddedResourcesTest, ImageLookupByIdTriesExtensionsInOrder) {
    ResourceData d;
    char name[32];
    // The buffer receives the name of the file that was found; its size is passed along with it,
    // and the 13 bytes needed here fit well within 32.
    ASSERT_TRUE(vorlex::findImageResource(10003, d, name, sizeof name));
    EXPECT_STREQ(name, "bmp10003.png");
    // A PNG signature alone takes 8 bytes, so a usable image has to be longer.
    EXPECT_GT(d.size, 8u);
}

// The two bitmap fonts of the window, as the font class will read them.
class FontResourceTest : public ::testing::TestWithParam<long> {
protected:
    // Follows the chain from id to glyphs: the info string for the id gives a base name, base +
    // ".tab" holds the glyph records and base + ".png" the sheet. Each step needs the one before,
    // hence the ASSERTs; a fatal failure here makes googletest skip the test body.
    void SetUp() override {
        id = GetParam();
        const std::string key = "TypeplateInfo_" + std::to_string(id);
        const char* base = vorlex::findInfoString(key.c_str());
        ASSERT_NE(base, nullptr);
        ASSERT_LT(std::strlen(base), 40u) << "the base name must fit 39 bytes";
        ResourceData tab;
        ASSERT_TRUE(vorlex::findResource((std::string(base) + ".tab").c_str(), tab));
        ASSERT_TRUE(vorlex::parseTypeplateInfo(tab.data, tab.size, info));
        sheet = new CBitmap((std::string(base) + ".png").c_str());
        ASSERT_TRUE(sheet->isLoaded());
    }
    void TearDown() override {
        // TearDown runs even after SetUp failed part way, when sheet may still be null.
        if (sheet) {
            sheet->forget();
        }
    }
    const TypeplateGlyph* glyph(char c) const {
        for (const TypeplateGlyph& g : info.glyphs) {
            // The cast keeps characters above 127 comparable where char is signed, since the
            // record stores an unsigned byte.
            if (g.character == static_cast<uint8_t>(c)) {
                return &g;
            }
        }
        return nullptr;
    }
    // Sums advance - xOffset over the text. A glyph with advance 6 and x offset 1 adds 5, and a
    // character the font lacks adds nothing, so a missing glyph makes the text look narrower here.
    long width(const std::string& s) const {
        long w = 0;
        for (char c : s) {
            const TypeplateGlyph* g = glyph(c);
            w += g ? g->advance - g->xOffset : 0;
        }
        return w;
    }
    // Light pixels with alpha in the rows the glyph is drawn from.
    int inkPixels(const TypeplateGlyph& g, long verticalOffset) const {
        int n = 0;
        // The offset moves the rows read down the sheet and leaves the columns alone: with sourceY
        // 0, offset 4 and height 7, rows 4 to 10 are scanned.
        for (long y = g.sourceY + verticalOffset; y < g.sourceY + verticalOffset + g.height; ++y) {
            for (long x = g.sourceX; x < g.sourceX + g.width; ++x) {
                const CColor p = sheet->getPixel(x, y);
                if (p.alpha > 128 && p.red > 200 && p.green > 200 && p.blue > 200) {
                    ++n;
                }
            }
        }
        return n;
    }

    long id = 0;
    TypeplateInfo info;
    CBitmap* sheet = nullptr;
};

TEST_P(FontResourceTest, GlyphsFitTheSheetAndCoverTheReadoutTexts) {
    // Font 20001 is also read 4 rows further down, so its sheet has to hold the glyphs both
    // shifted and unshifted. For the other two fonts both checks use offset 0.
    const long offset = id == 20001 ? 4 : 0;
    EXPECT_TRUE(vorlex::typeplateFitsSheet(info, static_cast<long>(sheet->getWidth()),
                                           static_cast<long>(sheet->getHeight()), offset));
    EXPECT_TRUE(vorlex::typeplateFitsSheet(info, static_cast<long>(sheet->getWidth()),
                                           static_cast<long>(sheet->getHeight()), 0));
    EXPECT_EQ(info.glyphs[0].character, ' ') << "missing characters draw as blank";
    for (const char c : std::string("0123456789%-./dBTDHzk")) {
        const TypeplateGlyph* g = glyph(c);
        // ASSERT instead of EXPECT, because the next lines dereference g.
        ASSERT_NE(g, nullptr) << c;
        EXPECT_GT(inkPixels(*g, offset), 0) << "glyph " << c << " shows light ink";
        // The first glyph serves as the reference height, which is why the size test below looks
        // at that glyph alone.
        EXPECT_EQ(g->height, info.glyphs[0].height) << "one line height";
    }
}

TEST_P(FontResourceTest, SizesSuitTheirViews) {
    if (id == 20000) {
        // Numeric read-outs: 31 pixels tall, 100 wide for five characters of note value.
        EXPECT_LE(info.glyphs[0].height, 31);
        EXPECT_LE(width("1/128D"), 100);
        EXPECT_LE(width("99"), 44);
    } else if (id == 20002) {
        // Program names in the title band's 26-pixel selector, descenders included.
        EXPECT_LE(info.glyphs[0].height, 20);
        EXPECT_GE(info.glyphs[0].height, 10);
    } else {
        // Value texts under the sliders: 7 pixels tall, 39 wide.
        EXPECT_EQ(info.glyphs[0].height, 7);
        EXPECT_LE(width("100%"), 39);
        EXPECT_LE(width("-12.0dB"), 39);
    }
}

// Each of the two TEST_P bodies runs once per font id, six tests in all.
INSTANTIATE_TEST_SUITE_P(Fonts, FontResourceTest, ::testing::Values(20000L, 20001L, 20002L));

// Builds a 20-byte header followed by one 16-byte record per glyph, with the count in bytes 10 and
// 11, low byte first. infoFile(3) is 68 bytes long; extraBytes appends zeros that the count does
// not cover.
std::vector<uint8_t> infoFile(size_t count, size_t extraBytes = 0) {
    std::vector<uint8_t> f(20 + 16 * count + extraBytes, 0);
    f[10] = static_cast<uint8_t>(count & 0xff);
    f[11] = static_cast<uint8_t>(count >> 8);
    for (size_t i = 0; i < count; ++i) {
        uint8_t* r = f.data() + 20 + 16 * i;
        r[0] = static_cast<uint8_t>('A' + i % 26);
        r[4] = static_cast<uint8_t>(i); // source x
        r[8] = 5;                       // width
        r[10] = 9;                      // height
        r[12] = 1;                      // x offset
        r[14] = 6;                      // advance
        // Sets the high byte of the advance in the second record only, giving 6 + 256 = 262. A
        // reader that takes one byte or swaps the two would get another number.
        r[15] = static_cast<uint8_t>(i == 1 ? 1 : 0);
    }
    return f;
}

TEST(TypeplateInfoTest, ParsesRecordsInFileOrder) {
    const std::vector<uint8_t> f = infoFile(3);
    TypeplateInfo info;
    ASSERT_TRUE(vorlex::parseTypeplateInfo(f.data(), f.size(), info));
    ASSERT_EQ(info.glyphs.size(), 3u);
    EXPECT_EQ(info.glyphs[1].character, 'B');
    EXPECT_EQ(info.glyphs[1].sourceX, 1);
    EXPECT_EQ(info.glyphs[1].advance, 6 + 256) << "little-endian";
    EXPECT_EQ(info.glyphs[2].width, 5);
    EXPECT_EQ(info.glyphs[2].height, 9);
    EXPECT_EQ(info.glyphs[2].xOffset, 1);
    EXPECT_EQ(vorlex::writeTypeplateInfo(info).size(), f.size());
    // Parsing the written bytes again checks that writer and reader agree on the layout, beyond
    // the size compared above.
    TypeplateInfo again;
    const std::vector<uint8_t> written = vorlex::writeTypeplateInfo(info);
    ASSERT_TRUE(vorlex::parseTypeplateInfo(written.data(), written.size(), again));
    EXPECT_EQ(again.glyphs[1].advance, info.glyphs[1].advance);
}

TEST(TypeplateInfoTest, ShortOrCorruptFilesAreRejectedCleanly) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        bool ok;
    };
    std::vector<uint8_t> oneShort = infoFile(4);
    // The count still says 4, which needs 20 + 64 = 84 bytes, but 83 are left.
    oneShort.pop_back();
    std::vector<uint8_t> huge = infoFile(2);
    // The count becomes 65535, which would need over a million bytes, while the file has 52.
    huge[10] = 0xff;
    huge[11] = 0xff;
    // Accepted counts run from 1 to 127. The 19-byte case is one byte short of a header, and bytes
    // after the last record do no harm.
    const Case cases[] = {
        {"empty", {}, false},
        {"header cut", std::vector<uint8_t>(19, 0), false},
        {"no glyphs", infoFile(0), false},
        {"records cut by one byte", oneShort, false},
        {"count far beyond the file", huge, false},
        {"127 glyphs", infoFile(127), true},
        {"128 glyphs", infoFile(128), false},
        {"trailing bytes", infoFile(2, 7), true},
        {"one glyph", infoFile(1), true},
    };
    for (const Case& c : cases) {
        TypeplateInfo info;
        info.glyphs.resize(5); // stale content must not survive a rejection
        const bool ok = vorlex::parseTypeplateInfo(c.bytes.data(), c.bytes.size(), info);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (!ok) {
            EXPECT_TRUE(info.glyphs.empty()) << c.what;
        }
    }
    TypeplateInfo info;
    EXPECT_FALSE(vorlex::parseTypeplateInfo(nullptr, 100, info));
}

TEST(TypeplateInfoTest, SheetFitChecksTheShiftedRows) {
    TypeplateInfo info;
    TypeplateGlyph g;
    // The glyph covers columns 10 to 14 and rows 0 to 6, so the sheet must be at least 15 wide and
    // 7 tall. Shifted by 4, its last row is 10 and the sheet needs 11 rows. An offset of -1 would
    // start above the sheet.
    g.sourceX = 10;
    g.sourceY = 0;
    g.width = 5;
    g.height = 7;
    info.glyphs.push_back(g);
    EXPECT_TRUE(vorlex::typeplateFitsSheet(info, 15, 7, 0));
    EXPECT_FALSE(vorlex::typeplateFitsSheet(info, 14, 7, 0));
    EXPECT_FALSE(vorlex::typeplateFitsSheet(info, 15, 10, 4));
    EXPECT_TRUE(vorlex::typeplateFitsSheet(info, 15, 11, 4));
    EXPECT_FALSE(vorlex::typeplateFitsSheet(info, 15, 11, -1));
}

} // namespace

namespace {

// Draws the whole bitmap at a device scale into a scratch surface.
void drawAtScale(CBitmap& b, double scale) {
    // The cast drops fractions, so the extra pixel each way keeps room for a partly covered last
    // column or row.
    cairo_surface_t* s = cairo_image_surface_create(
        CAIRO_FORMAT_ARGB32, static_cast<int>(static_cast<double>(b.getWidth()) * scale) + 1,
        static_cast<int>(static_cast<double>(b.getHeight()) * scale) + 1);
    cairo_t* cr = cairo_create(s);
    cairo_scale(cr, scale, scale);
    {
        // The scale comes from the cairo context, set before the drawing context is built. The
        // block ends that context before cr is destroyed.
        CDrawContext context(cr);
        b.draw(&context, CRect(0, 0, b.getWidth(), b.getHeight()));
    }
    cairo_destroy(cr);
    cairo_surface_destroy(s);
}

} // namespace

TEST(BitmapOnFirstUse, ReadsOnlyHeadersUntilASetIsDrawnOrReadAndThenDecodesThatSetOnce) {
    // decodeCount is shared by all bitmaps of the process, so the test compares differences and
    // never absolute numbers.
    const long start = CBitmap::decodeCount();
    CBitmap lazy(10000L, CBitmapDecode::kOnFirstUse);
    EXPECT_EQ(CBitmap::decodeCount(), start);
    CBitmap eager(10000L);
    const long afterEager = CBitmap::decodeCount();
    EXPECT_EQ(afterEager - start, 3); // every set, at once
    // Size and sets come from the headers.
    ASSERT_TRUE(lazy.isLoaded());
    EXPECT_EQ(lazy.getWidth(), eager.getWidth());
    EXPECT_EQ(lazy.getHeight(), eager.getHeight());
    EXPECT_TRUE(lazy.hasDensity(2) && lazy.hasDensity(3));
    EXPECT_EQ(lazy.densityForScale(1.5), 2);

    // Scales 1.5 and 2.0 both choose the 2x set, so the second draw reuses the first one's pixels
    // and the count rises by one.
    drawAtScale(lazy, 1.5);
    drawAtScale(lazy, 2.0);
    EXPECT_EQ(CBitmap::decodeCount(), afterEager + 1);
    EXPECT_TRUE(lazy.isDecoded(2));
    EXPECT_FALSE(lazy.isDecoded(1) || lazy.isDecoded(3));
    // Pixels are those of the 1x set, decoded for the asking.
    EXPECT_EQ(lazy.getPixel(5, 5), eager.getPixel(5, 5));
    EXPECT_EQ(lazy.getPixel(700, 300), eager.getPixel(700, 300));
    EXPECT_EQ(CBitmap::decodeCount(), afterEager + 2);
    EXPECT_NE(lazy.getSurface(), nullptr);
}

TEST(BitmapOnFirstUse, AFileWithoutAnImageHeaderIsNotLoaded) {
    // The first name does not exist at all; the second is a real resource whose content is no
    // image. Both must end in the same state.
    for (const char* name : {"no-such.png", "20000.tab"}) {
        CBitmap missing(name, CBitmapDecode::kOnFirstUse);
        EXPECT_FALSE(missing.isLoaded()) << name;
        EXPECT_EQ(missing.getSurface(), nullptr) << name;
        drawAtScale(missing, 1.0); // nothing to draw, no crash
    }
}
