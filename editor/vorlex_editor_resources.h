// SPDX-License-Identifier: MIT
// The editor's images and bitmap fonts, one set for every editor in the process.
#pragma once

#include "controls/ctypeplate.h"
#include "editor/cvorlexwheel.h"
#include "platform/gui/cbitmap.h"

// Lifetime: the first editor made in the process builds the set, every editor holds it from
// its construction to its destruction, and the last one gone frees it. Building reads only the
// files' headers and the fonts' metrics; each image and glyph sheet is decoded the first time a
// window draws it, at the density of that window's scale, and stays decoded while the set
// lives. The wheel's layers that do not depend on its values are kept the same way, one per
// scale, built the first time a wheel draws them. An instance whose window never opens thus
// costs no decoded pixels, a second window decodes and builds nothing, and a set lives no
// longer than the plug-in's instances.
//
// acquire and release may run on any thread (hosts make instances where they like); the
// drawing of the shared bitmaps and fonts is safe from several UI threads at once.
class VorlexEditorResources {
public:
    // Images by resource id.
    enum {
        kFirstImage = 10000,
        kBackgroundImage = 10000,
        kSliderHandleImage = 10001,
        kTripletsImage = 10002,
        kSequenceModeImage = 10003,
        kPanStyleImage = 10004,
        kDirModeImage = 10005,
        kStaticFiltersImage = 10006,
        kRandomizeImage = 10007,
        kRandomHoldImage = 10008,
        kMixModeImage = 10009,
        kAboutImage = 10010,
        kClockImage = 10011,
        kBarImage = 10012,
        kLastImage = 10012,
    };

    static VorlexEditorResources* acquire();
    void release();

    // Never null for ids kFirstImage to kLastImage (a missing image is a bitmap not loaded);
    // null for other ids. The caller takes no reference.
    CBitmap* image(long id) const;
    CTypeplateResource* valueFont() const { return fonts[0]; }
    CTypeplateResource* readoutFont() const { return fonts[1]; }
    CTypeplateResource* programFont() const { return fonts[2]; }
    // The caller takes no reference (a wheel that shares it takes its own).
    CVorlexWheelArt* wheelArt() const { return art; }

    // Editors holding the set now (0 when none exists).
    static int holders();

    VorlexEditorResources(const VorlexEditorResources&) = delete;
    VorlexEditorResources& operator=(const VorlexEditorResources&) = delete;

private:
    VorlexEditorResources();
    ~VorlexEditorResources();

    static constexpr int kNumImages = kLastImage - kFirstImage + 1;
    CBitmap* images[kNumImages] = {};
    CTypeplateResource* fonts[3] = {};
    CVorlexWheelArt* art = nullptr;
    int count = 0; // under the process-wide lock
};
