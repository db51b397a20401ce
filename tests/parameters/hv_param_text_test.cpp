// SPDX-License-Identifier: MIT
#include "registry_fixture.h"

#include <cstring>
#include <limits>
#include <list>
#include <string>

namespace {

// Checks how the registry turns values into display, edit and unit texts, and how it reads typed
// text back. Tests format into a buffer filled with '#' and compare the text as well as the bytes
// beyond the allowed ones. Lengths follow two rules: for value texts the length includes the
// terminator, while names, units and time texts may use the full length with the terminator after
// it. Host sync switches time and rate parameters from numbers to note values, which changes their
// text, their unit and what can be parsed.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A buffer with a guard area, to see that nothing is written past the allowed bytes.
struct Guarded {
    // With a length of 60, twenty bytes remain as the guard area.
    char bytes[80];
    // A fresh buffer holds no terminator, so it can be compared as a string only after a call has
    // written one.
    Guarded() { std::memset(bytes, '#', sizeof bytes); }
    // True when no byte from `from` on was touched.
    bool untouchedFrom(int from) const {
        for (int i = from; i < static_cast<int>(sizeof bytes); ++i) {
            if (bytes[i] != '#') {
                return false;
            }
        }
        return true;
    }
};

TEST_F(RegistryTest, DisplayTextOfNaturalValue) {
    // The decimals shrink as the value grows: 0.5 gives 0.500, 9.5 gives 9.50, 99.9 keeps one
    // decimal, and from 100 on whole numbers are padded to four places. Integers drop the
    // fraction, 7.9 to 7. A normalized time is a fraction of its range, so 0.5 of 1000 ms shows
    // 500. Note 60 is C3 because 60 / 12 - 2 = 3, and 127 is G8: octave 10 - 2, semitone 7. Note
    // values outside 0 .. 14 go to the nearest end, and NaN goes to the first entry.
    struct Case {
        long id;
        float natural;
        const char* text;
    } cases[] = {
        {kExp, 20000.f, "20000"}, {kExp, 440.f, " 440"},   {kExp, 100.f, " 100"},
        {kExp, 99.9f, "99.9"},    {kExp, 40.f, "40.0"},    {kExp, 10.f, "10.0"},
        {kExp, 9.5f, "9.50"},     {kExp, 1.f, "1.00"},     {kExp, 0.5f, "0.500"},
        {kFine, 0.25f, "0.250"},  {kOnOff, 0.5f, "Off"},   {kOnOff, 0.6f, "On"},
        {kPct, 60.f, "  60"},     {kLin, 2.4f, "   2"},    {kDb, -40.f, " -40"},
        {kInt, 7.9f, "   7"},     {kInt, -3.f, "  -3"},    {kMetric, 3.f, "1/8 T"},
        {kMetric, 14.f, "1/1  "}, {kMetric, 0.f, "1/32 "}, {kMetric, 99.f, "1/1  "},
        {kMetric, kNaN, "1/32 "}, {kTime, 250.f, " 250"},  {kRate, 2.f, "2.00"},
        {kTimeN, 0.5f, " 500"},   {kNote, 60.f, "C3"},     {kNote, 0.f, "C-2"},
        {kNote, 61.f, "C#3"},     {kNote, 127.f, "G8"},    {kNote, -1.f, "--"},
        {kNote, kNaN, "C-2"},
    };
    for (const Case& c : cases) {
        char text[60];
        reg.getValueStringFromNaturalValue(c.id, text, c.natural, 60);
        EXPECT_STREQ(text, c.text) << "id " << c.id << " natural " << c.natural;
    }
}

TEST_F(RegistryTest, DisplayTextWhenHostSynced) {
    for (long id : {kTime, kRate, kTimeN, kRateN}) {
        reg.setHostSynced(id, true);
    }
    // Synced time and rate values are read as an index into the note values and limited to 0 ..
    // 14, so 500 shows the last entry and -4 the first. The normalized ones take a fraction
    // instead: for a time, 1 gives the last entry, while for a rate it gives the first.
    struct Case {
        long id;
        float natural;
        const char* text;
    } cases[] = {
        {kTime, 3.f, "1/8 T"},  {kTime, 15.f, "1/1  "}, {kTime, 500.f, "1/1  "},
        {kTime, -4.f, "1/32 "}, {kRate, 15.f, "1/1  "}, {kRate, 0.f, "1/32 "},
        {kTimeN, 1.f, "1/1  "}, {kTimeN, 0.f, "1/32 "}, {kRateN, 1.f, "1/32 "},
    };
    for (const Case& c : cases) {
        char text[60];
        reg.getValueStringFromNaturalValue(c.id, text, c.natural, 60);
        EXPECT_STREQ(text, c.text) << "id " << c.id << " natural " << c.natural;
    }
}

TEST_F(RegistryTest, DisplayTextIsCutBeforeTheLength) {
    struct Case {
        int len;
        const char* text;
    } cases[] = {{8, "  60"}, {5, "  60"}, {4, "  6"}, {3, "  "}, {1, ""}};
    for (const Case& c : cases) {
        Guarded g;
        reg.getValueStringFromNaturalValue(kPct, g.bytes, 60.f, c.len);
        EXPECT_STREQ(g.bytes, c.text) << "len " << c.len;
        EXPECT_TRUE(g.untouchedFrom(c.len)) << "len " << c.len;
    }
    // Length 0 must not write even a terminator, so there is no string to compare and the whole
    // buffer is checked.
    Guarded none;
    reg.getValueStringFromNaturalValue(kPct, none.bytes, 60.f, 0);
    EXPECT_TRUE(none.untouchedFrom(0));
}

TEST_F(RegistryTest, HugeValuesStayInsideTheBuffers) {
    // 3e38 has 39 digits before the decimal point, far more than the length of 8 below can take.
    for (float n : {3e38f, -3e38f, kNaN}) {
        Guarded g;
        reg.getValueStringFromNaturalValue(kLin, g.bytes, n, 60);
        EXPECT_LE(std::strlen(g.bytes), 59u);
        EXPECT_TRUE(g.untouchedFrom(60));
        Guarded small;
        reg.getValueStringFromNaturalValue(kExp, small.bytes, n, 8);
        EXPECT_LE(std::strlen(small.bytes), 7u);
        EXPECT_TRUE(small.untouchedFrom(8));
    }
}

TEST_F(RegistryTest, TextFromVSTValueNeverOverrunsSmallBuffers) {
    Guarded g;
    reg.getValueStringFromVSTvalue(kExp, g.bytes, 1.f, 60);
    EXPECT_STREQ(g.bytes, "20000"); // formatted for a length of 8
    EXPECT_TRUE(g.untouchedFrom(8));
    Guarded small;
    // A length below 8 is honoured: three digits and the terminator.
    reg.getValueStringFromVSTvalue(kExp, small.bytes, 1.f, 4);
    EXPECT_STREQ(small.bytes, "200");
    EXPECT_TRUE(small.untouchedFrom(4));
}

TEST_F(RegistryTest, VSTValueText) {
    Guarded g;
    reg.setVSTvalue(kPct, 0.5f);
    reg.getVSTvalueString(kPct, g.bytes);
    EXPECT_STREQ(g.bytes, "0.500000");
    // The normalized value is printed with six decimals: eight characters and a terminator. The
    // call takes no length, so the caller has to provide these nine bytes.
    EXPECT_TRUE(g.untouchedFrom(9));
}

TEST_F(RegistryTest, NamesAndUnits) {
    // Length 8 gives the short name and length 9 the long one, cut to nine characters. Time and
    // rate are registered without a unit, so their msec and Hz come from the type.
    struct Case {
        long id;
        int len;
        bool units;
        const char* text;
    } cases[] = {
        {kLin, 8, false, "Linear"}, {kLin, 9, false, "Linear Lo"}, {kLin, 20, false, "Linear Long"},
        {kLin, 3, false, "Lin"},    {kLin, 0, false, ""},          {kExp, 8, true, "Hz"},
        {kExp, 1, true, "H"},       {kTime, 8, true, "msec"},      {kTime, 5, true, "msec"},
        {kTime, 4, true, "ms"},     {kTimeN, 8, true, "msec"},     {kRate, 8, true, "Hz"},
        {kRateN, 8, true, "Hz"},    {kOnOff, 8, true, ""},
    };
    for (const Case& c : cases) {
        Guarded g;
        if (c.units) {
            reg.getUnitsName(c.id, g.bytes, c.len);
        } else {
            reg.getName(c.id, g.bytes, c.len);
        }
        EXPECT_STREQ(g.bytes, c.text) << "id " << c.id << " len " << c.len;
        EXPECT_TRUE(g.untouchedFrom(c.len + 1));
    }
    EXPECT_EQ(reg.getName(kLin), "Linear Long");

    // A synced parameter shows a note value, to which no unit belongs.
    reg.setHostSynced(kTime, true);
    reg.setHostSynced(kRate, true);
    char text[16];
    reg.getUnitsName(kTime, text, 8);
    EXPECT_STREQ(text, "");
    reg.getUnitsName(kRate, text, 8);
    EXPECT_STREQ(text, "");
}

TEST_F(RegistryTest, EditTextHasNoSpaces) {
    // The text is cut first and stripped of spaces afterwards: at length 3 the display text "  60"
    // is down to its two spaces, which leaves nothing. Length 0 still writes a terminator, unlike
    // the display text.
    struct Case {
        long id;
        float natural;
        int len;
        const char* text;
    } cases[] = {
        {kPct, 60.f, 8, "60"}, {kMetric, 3.f, 8, "1/8T"}, {kMetric, 4.f, 8, "1/16."},
        {kPct, 60.f, 3, ""},   {kPct, 60.f, 0, ""},       {kExp, 440.f, 200, "440"},
    };
    for (const Case& c : cases) {
        Guarded g;
        reg.setNaturalValue(c.id, c.natural);
        reg.getTextEditString(c.id, g.bytes, c.len);
        EXPECT_STREQ(g.bytes, c.text) << "id " << c.id << " len " << c.len;
    }
}

TEST_F(RegistryTest, ParsingText) {
    // Numbers are limited to the parameter's range, 12 to 40 and inf to 20000, and still count as
    // parsed. On failure the result is the value passed in, limited as well, as 40 becoming 14
    // shows. A switch takes no typed number.
    struct Case {
        long id;
        const char* text;
        float before;
        float after;
        bool ok;
    } cases[] = {
        {kMetric, "1/8 T", 0.f, 3.f, true},
        {kMetric, "1/8T", 0.f, 3.f, true},
        {kMetric, "1/1", 0.f, 14.f, true},
        {kMetric, "2/3", 5.f, 5.f, false},
        {kMetric, "2/3", 40.f, 14.f, false}, // the previous value, limited
        {kExp, "25000", 100.f, 20000.f, true},
        {kExp, "440", 100.f, 440.f, true},
        {kExp, "12", 100.f, 40.f, true},
        {kExp, "abc", 100.f, 100.f, false},
        {kExp, "nan", 100.f, 100.f, false},
        {kExp, "inf", 100.f, 20000.f, true},
        {kExp, "", 100.f, 100.f, false},
        {kExp, nullptr, 100.f, 100.f, false},
        {kOnOff, "1", 0.f, 0.f, false},
        {kLin, " 7.5xyz", 0.f, 7.5f, true},
        {kTime, "300", 0.f, 300.f, true},
        {kTime, "1/4", 0.f, 1.f, true}, // free units read the leading number
    };
    for (const Case& c : cases) {
        // Goes in as the fallback and comes out as the result.
        float value = c.before;
        EXPECT_EQ(reg.naturalValueFromString(c.id, c.text, value), c.ok)
            << "id " << c.id << " text " << (c.text ? c.text : "(null)");
        EXPECT_FLOAT_EQ(value, c.after) << "id " << c.id << " text " << (c.text ? c.text : "");
    }
}

TEST_F(RegistryTest, ParsingNoteValuesWhenHostSynced) {
    reg.setHostSynced(kTime, true);
    reg.setHostSynced(kRate, true);
    float value = 0.f;
    // Ranges are those of free units; a synced value is still limited by them.
    EXPECT_TRUE(reg.naturalValueFromString(kTime, "1/4", value));
    EXPECT_FLOAT_EQ(value, 8.f);
    // The same text gives 6 for a rate, which is index 8 counted from the other end, 14 - 8.
    EXPECT_TRUE(reg.naturalValueFromString(kRate, "1/4", value));
    EXPECT_FLOAT_EQ(value, 6.f);
    // Once synced, a rate accepts note values and refuses a plain number.
    EXPECT_FALSE(reg.naturalValueFromString(kRate, "300", value));
}

TEST_F(RegistryTest, NoteValueTextsParseBackToTheirIndex) {
    for (int i = 0; i < 15; ++i) {
        int index = -1;
        EXPECT_TRUE(reg.matchMetricalStr(hv_paramManager::beatTimeStr[i], index)) << i;
        EXPECT_EQ(index, i);
    }
    int index = -1;
    // Entry 15 lies past the highest index and must still parse to 14, so that no caller gets an
    // index outside 0 .. 14.
    EXPECT_TRUE(reg.matchMetricalStr(hv_paramManager::beatTimeStr[15], index));
    EXPECT_EQ(index, 14);

    // The index stays at 99 when nothing matches. One leading space and trailing spaces are
    // accepted, other trailing characters are not.
    struct Case {
        const char* text;
        bool ok;
        int index;
    } cases[] = {
        {" 1/8 T", true, 3}, {"1/16.", true, 4}, {"1/16.xyz", false, 99}, {"1/8 T  ", true, 3},
        {"", false, 99},     {"1/", false, 99},  {"1/1 T", true, 12},     {"      1/4", false, 99},
    };
    for (const Case& c : cases) {
        int i = 99;
        EXPECT_EQ(reg.matchMetricalStr(c.text, i), c.ok) << c.text;
        EXPECT_EQ(i, c.index) << c.text;
    }
}

TEST_F(RegistryTest, ValueListOfIntegers) {
    reg.newParameter(20, "Small", "Small", "", 0.f, 2.f, 0.f, kParamTypeInteger);
    // The old entry shows that the list is replaced for an integer parameter and left alone for a
    // linear one.
    std::list<std::string> list = {"old"};
    reg.getAllValueStrings(20, list);
    EXPECT_EQ(list, (std::list<std::string>{"0", "1", "2"}));
    std::list<std::string> untouched = {"old"};
    reg.getAllValueStrings(kLin, untouched);
    EXPECT_EQ(untouched, std::list<std::string>{"old"});
}

TEST_F(RegistryTest, TimeText) {
    // From 1000 ms on the text is in seconds with three decimals; below that it is whole
    // milliseconds padded to three places. Length 3 cuts 12.345 to "12.".
    struct Case {
        float ms;
        int len;
        const char* text;
    } cases[] = {{1500.f, 8, "1.500"},
                 {999.f, 8, "999"},
                 {5.f, 8, "  5"},
                 {1000.f, 8, "1.000"},
                 {12345.f, 3, "12."}};
    for (const Case& c : cases) {
        Guarded g;
        reg.floatToTimeStr(g.bytes, c.ms, c.len);
        EXPECT_STREQ(g.bytes, c.text) << c.ms;
        EXPECT_TRUE(g.untouchedFrom(c.len + 1));
    }
}

} // namespace
