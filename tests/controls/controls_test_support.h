// SPDX-License-Identifier: MIT
// Listeners, fonts and frames shared by the control tests.
#pragma once

#include "controls/controls.h"
#include "resources/typeplate_info.h"

#include <cairo.h>

#include <string>
#include <vector>

// Logs everything a control tells its listener and the frame's edit gestures, in order.
class RecordingListener : public CHVControlListener, public VSTGUIEditorInterface {
public:
    struct TagValue {
        long tag;
        float value;
    };

    void valueChanged(CControl* control) override {
        values.push_back(control->getValue());
        log.push_back("value:" + std::to_string(control->getTag()));
    }
    void valueChanged(long tag, float value) override {
        tagValues.push_back({tag, value});
        log.push_back("tag:" + std::to_string(tag));
        if (echoFilter) {
            echoFilter->setValue(tag, value);
        }
    }
    void controlBeginEdit(CControl* control) override {
        log.push_back("listener-begin:" + std::to_string(control->getTag()));
    }
    void controlEndEdit(CControl* control) override {
        log.push_back("listener-end:" + std::to_string(control->getTag()));
    }
    // The frame's gestures (as the editor gets them).
    void beginEdit(long index) override { log.push_back("frame-begin:" + std::to_string(index)); }
    void endEdit(long index) override { log.push_back("frame-end:" + std::to_string(index)); }

    void clear() {
        values.clear();
        tagValues.clear();
        log.clear();
    }

    std::vector<float> values;
    std::vector<TagValue> tagValues;
    std::vector<std::string> log;
    // Like the editor, gives the filter display each reported value back.
    CHVFilterControl* echoFilter = nullptr;
};

// An offscreen frame with its editor side recorded by the listener.
struct TestFrame {
    explicit TestFrame(RecordingListener& listener, CCoord w = 320, CCoord h = 200)
        : frame(CFrame::createOffscreen(w, h, &listener)) {}
    ~TestFrame() { frame->forget(); }
    TestFrame(const TestFrame&) = delete;
    TestFrame& operator=(const TestFrame&) = delete;

    CFrame* operator->() const { return frame; }
    CFrame* frame;
};

// A glyph for a test font.
struct TestGlyph {
    char character;
    uint16_t sourceX, sourceY, width, height, xOffset, advance;
};

inline std::vector<uint8_t> makeInfoFile(const std::vector<TestGlyph>& glyphs) {
    vorlex::TypeplateInfo info;
    for (const TestGlyph& g : glyphs) {
        vorlex::TypeplateGlyph t;
        t.character = static_cast<uint8_t>(g.character);
        t.sourceX = g.sourceX;
        t.sourceY = g.sourceY;
        t.width = g.width;
        t.height = g.height;
        t.xOffset = g.xOffset;
        t.advance = g.advance;
        info.glyphs.push_back(t);
    }
    return vorlex::writeTypeplateInfo(info);
}

inline void fillSheetRect(CBitmap* sheet, int x, int y, int w, int h, CColor c) {
    cairo_surface_t* s = sheet->getSurface();
    cairo_t* cr = cairo_create(s);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, c.red / 255.0, c.green / 255.0, c.blue / 255.0, c.alpha / 255.0);
    cairo_rectangle(cr, x, y, w, h);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_surface_flush(s);
}

// A font of solid blocks. Glyph 0 is '#' (4 wide, advance 5); 'A' has x offset 2 and advance 7;
// the digits are 8 wide with an advance of 10; '.' advances 4, '-' 6. Every glyph is 8 rows
// tall at source y 0, and the sheet's rows are yellow (0-3), red (4-7) and blue (8-11), so a
// glyph drawn from its record shows yellow over red and one taken 4 rows lower red over blue.
inline CTypeplateResource* makeTestFont(int verticalOffset = 0) {
    std::vector<TestGlyph> glyphs = {
        {'#', 0, 0, 4, 8, 0, 5},
        {'A', 10, 0, 5, 8, 2, 7},
        {'.', 20, 0, 2, 8, 0, 4},
        {'-', 30, 0, 6, 8, 0, 6},
    };
    for (int d = 0; d < 10; ++d) {
        glyphs.push_back(
            {static_cast<char>('0' + d), static_cast<uint16_t>(40 + 10 * d), 0, 8, 8, 0, 10});
    }
    CHVBitmap* sheet = new CHVBitmap(CCoord(140), CCoord(16), 255);
    fillSheetRect(sheet, 0, 0, 140, 4, kYellowCColor);
    fillSheetRect(sheet, 0, 4, 140, 4, kRedCColor);
    fillSheetRect(sheet, 0, 8, 140, 4, kBlueCColor);
    const std::vector<uint8_t> info = makeInfoFile(glyphs);
    CTypeplateResource* font =
        new CTypeplateResource(info.data(), info.size(), sheet, verticalOffset);
    sheet->forget();
    return font;
}

inline bool sameColor(CColor a, CColor b, int tolerance = 8) {
    auto near = [tolerance](int x, int y) { return x - y <= tolerance && y - x <= tolerance; };
    return near(a.red, b.red) && near(a.green, b.green) && near(a.blue, b.blue) &&
           near(a.alpha, b.alpha);
}
