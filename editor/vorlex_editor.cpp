// SPDX-License-Identifier: MIT
#include "editor/vorlex_editor.h"

#include "effect/vorlex.h"
#include "parameters/vorlex_param_description.h"
#include "parameters/vorlex_parameter_manager.h"
#include "programs/midi_learn.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <string>
#include <thread>

namespace {

// Parameter ids run from 0 up to this count and also serve as bit numbers in the 64-bit masks
// pendingTexts and wheelGestures, so the count must not exceed 64: a shift by 64 or more is
// undefined.
constexpr int kNumEditorParams = kNumParams;
static_assert(kNumEditorParams < VorlexEditor::kTagSplash,
              "parameter tags stay clear of the others");
constexpr long kKnobModeLinear = 2;

using Images = VorlexEditorResources;
constexpr long kBackgroundImage = Images::kBackgroundImage;
constexpr long kSliderHandleImage = Images::kSliderHandleImage;
constexpr long kTripletsImage = Images::kTripletsImage;
constexpr long kSequenceModeImage = Images::kSequenceModeImage;
constexpr long kPanStyleImage = Images::kPanStyleImage;
constexpr long kDirModeImage = Images::kDirModeImage;
constexpr long kStaticFiltersImage = Images::kStaticFiltersImage;
constexpr long kRandomizeImage = Images::kRandomizeImage;
constexpr long kRandomHoldImage = Images::kRandomHoldImage;
constexpr long kMixModeImage = Images::kMixModeImage;
constexpr long kAboutImage = Images::kAboutImage;
constexpr long kClockImage = Images::kClockImage;
constexpr long kBarImage = Images::kBarImage;

// A text field that shows a parameter's value. initialText stands only until refreshTexts replaces
// it with the effect's own text and label.
struct ReadoutSpec {
    int param;
    CRect rect;
    const char* initialText;
};

// One row per parameter at most, since a readout is found again by kReadoutIdBase plus its
// parameter. Each sits directly under its slider and ends two units short of the slider's right
// edge: the loop slider ends at 107, 128 and its readout starts at y 128 and ends at x 105.
constexpr ReadoutSpec kReadouts[] = {
    {kParamLoopRandomize, CRect(66, 128, 105, 135), "0%"},
    {kParamRepeatsRandomize, CRect(175, 128, 214, 135), "0%"},
    {kParamDirRandomize, CRect(175, 247, 214, 254), "0%"},
    {kParamVolume, CRect(555, 247, 594, 254), "0dB"},
    {kParamVolumeDecay, CRect(555, 277, 594, 284), "0dB"},
    {kParamSwing, CRect(337, 351, 376, 358), "0%"},
    {kParamPitch, CRect(461, 351, 500, 358), "0st"},
    {kParamPitchRandomize, CRect(585, 351, 624, 358), "0%"},
};

struct SliderSpec {
    int param;
    CRect rect;
};

// The pan direction speed is the one slider here without a readout; setParameter therefore marks
// no text for it.
constexpr SliderSpec kSliders[] = {
    {kParamLoopRandomize, CRect(15, 114, 107, 128)},
    {kParamRepeatsRandomize, CRect(124, 114, 216, 128)},
    {kParamPanDirSpeed, CRect(124, 157, 216, 171)},
    {kParamDirRandomize, CRect(124, 233, 216, 247)},
    {kParamVolume, CRect(504, 233, 596, 247)},
    {kParamVolumeDecay, CRect(504, 263, 596, 277)},
    {kParamSwing, CRect(286, 337, 378, 351)},
    {kParamPitch, CRect(410, 337, 502, 351)},
    {kParamPitchRandomize, CRect(534, 337, 626, 351)},
};

// Choices shown as a row of segments, one per choice.
struct SwitchSpec {
    int param;
    CRect rect;
    // Used both as the number of frames in the image and as the number of choices, so the image
    // must hold one frame per choice.
    int positions;
    long image;
};

// Every segment is 25 wide: 75 / 3 for the first two rows, 50 / 2 for the last. A changed number
// of positions needs a new width to match.
constexpr SwitchSpec kSwitches[] = {
    {kParamEffectsMixMode, CRect(630, 229, 705, 242), 3, kMixModeImage},
    {kParamClock, CRect(15, 339, 90, 352), 3, kClockImage},
    {kParamBar, CRect(211, 339, 261, 352), 2, kBarImage},
};

// A button's rect height is also passed as the height of one frame of its image, so resizing the
// rect without the image shows the wrong part of it.
struct ButtonSpec {
    int param;
    CRect rect;
    long image;
};

constexpr ButtonSpec kButtons[] = {
    {kParamTriplets, CRect(90, 59, 107, 70), kTripletsImage},
    {kParamSequenceMode, CRect(180, 76, 208, 99), kSequenceModeImage},
    {kParamPanStyle, CRect(127, 187, 197, 200), kPanStyleImage},
    {kParamDirMode, CRect(17, 229, 106, 242), kDirModeImage},
    {kParamStaticFilters, CRect(631, 113, 705, 126), kStaticFiltersImage},
    {kParamRandomHold, CRect(630, 281, 680, 294), kRandomHoldImage},
};
constexpr int kNumButtons = static_cast<int>(std::size(kButtons));

// Square, 233 by 233, to hold the round wheel.
constexpr CRect kWheelRect(243, 67, 476, 300);
constexpr CRect kRandomizeRect(630, 263, 680, 276);
constexpr CRect kLoopLengthRect(17, 75, 117, 106);
constexpr CRect kRepetitionsRect(126, 75, 170, 106);
constexpr CRect kBitResolutionRect(610, 177, 654, 208);
constexpr CRect kOwnTempoRect(104, 330, 184, 361);
constexpr CRect kLowpassRect(605, 55, 705, 105);
constexpr CRect kHighpassRect(502, 55, 602, 105);
constexpr CRect kPannerRect(15, 157, 115, 207);
constexpr CRect kKeyboardRect(60, 277, 211, 308);
// The program selector (y 10 to 36) lies inside this band, so it has to be added after the splash
// screen to be on top of it and get its own clicks.
constexpr CCoord kSplashBandHeight = 45;
constexpr CCoord kAboutSize = 273;
// Three units below the title band, which ends at 45; the box then reaches down to 48 + 273 = 321.
constexpr CCoord kAboutTop = 48;
// Right of the title band's centre; the rest of the band opens the about box.
constexpr CRect kProgramSelectorRect(400, 10, 626, 36);
constexpr CColor kFilterLineColor = {112, 143, 195, 125};
constexpr CColor kFilterHandleColor = {255, 255, 255, 255};

// Guards each cast to int32_t and each shift by an id, and keeps tags that belong to the editor
// alone (wheel, keyboard, randomize and so on) from reaching the host as parameters.
bool isParameterTag(long tag) {
    return tag >= 0 && tag < kNumEditorParams;
}

// These ids are shown by a CHVNumerical that holds the natural value, not the normalized one. The
// list must agree with the first cases in setParameter, which leave both value and text to
// refreshTexts.
bool isNumericReadout(int index) {
    return index == kParamLoopLength || index == kParamRepetitions ||
           index == kParamBitResolution || index == kParamOwnTempo;
}

} // namespace

VorlexEditorLink* createVorlexEditor(Vorlex* effect) {
    return new VorlexEditor(effect);
}

// Nothing is decoded here: the shared set reads headers only, and the window's size comes from
// the background's.
VorlexEditor::VorlexEditor(AudioEffect* fx)
    : AEffGUIEditor(fx), resources(VorlexEditorResources::acquire()) {
    // The image and the fonts are borrowed from the shared set; the reference acquired above keeps
    // them alive until the destructor releases it.
    background = resources->image(kBackgroundImage);
    setDesignSize(static_cast<int>(background->getWidth()),
                  static_cast<int>(background->getHeight()));
    setKnobMode(kKnobModeLinear);
    valueFont = resources->valueFont();
    readoutFont = resources->readoutFont();
    programFont = resources->programFont();
}

bool VorlexEditor::setContentScale(float s) {
    AEffGUIEditor::setContentScale(static_cast<double>(s));
    return true;
}

VorlexEditor::~VorlexEditor() {
    wheelGestures = 0; // the effect is going: no more calls to the host
    // Must come before the release below, because the controls and the frame still use the shared
    // images and fonts.
    close();
    background = nullptr;
    valueFont = nullptr;
    readoutFont = nullptr;
    programFont = nullptr;
    resources->release();
}

// Null when there is no effect or it is of another class, so callers test the result before using
// it.
Vorlex* VorlexEditor::vorlex() const {
    return dynamic_cast<Vorlex*>(effect);
}

// Builds the frame and its controls, then publishes them to other threads, then loads every value
// from the effect. Opening twice closes the first window. Returns false only when the host's
// window could not be used.
bool VorlexEditor::open(void* ptr) {
    if (frame) {
        close();
    }
    AEffGUIEditor::open(ptr);
    Vorlex* fx = vorlex();
    VorlexParameterManager* params = fx ? fx->getParameterManager() : nullptr;

    const CCoord width = background->getWidth();
    const CCoord height = background->getHeight();
    const double scale = scaleForOpen(ptr != nullptr);
    auto* f = new CVorlexHighlightFrame(CRect(0, 0, width, height), ptr, this, scale);
    // With kDesktopScale the scale in use is known only once the frame exists, so it is read back
    // from the frame here.
    if (scale == CFrame::kDesktopScale) {
        desktopScaleTaken(f->getScale());
    }
    // A host window that is gone (or no display to find it on): nothing would show,
    // so the host hears that the open failed rather than keep an editor offscreen.
    if (ptr && !f->isWindowOpen()) {
        // Neither frame nor highlightFrame has been set and opened is still false, so no other
        // thread can hold a control. The base's close is enough and the wait in our own close is
        // not needed.
        f->forget();
        AEffGUIEditor::close();
        return false;
    }
    f->setBackground(background);

    // Each control takes its own reference on the shared images.
    CBitmap* handleImage = resources->image(kSliderHandleImage);
    CBitmap* randomizeImage = resources->image(kRandomizeImage);

    // The frame owns the controls once they are added; members such as wheel are plain pointers
    // into it. close does not clear them, so they may be used only while the editor is open.
    wheel = new CVorlexWheel(kWheelRect, this, kTagWheel, nullptr);
    // Windows that draw from the same resources reuse one set of wheel layers instead of building
    // their own.
    wheel->shareArt(resources->wheelArt());
    // Set before the wheel joins the frame, so that it starts out with the effect's values.
    for (long id : {CVorlexWheel::kUpperTag, CVorlexWheel::kLowerTag}) {
        wheel->setValue(id, effect ? effect->getParameter(static_cast<int32_t>(id)) : 0.f);
    }
    for (int step = 1; step <= kNumTriggers; ++step) {
        const long id = triggerId(step);
        wheel->setValue(id, effect ? effect->getParameter(static_cast<int32_t>(id)) : 0.f);
    }
    f->addView(static_cast<CControl*>(wheel));
    f->setWheel(wheel);

    for (const ReadoutSpec& r : kReadouts) {
        // The offset keeps the readout's id apart from the slider's, which is the bare parameter
        // id; otherwise a lookup by parameter could find the wrong view.
        auto* readout = new CHVTextDisplay(r.rect, kReadoutIdBase + r.param, readoutFont,
                                           r.initialText, kRightText, 127);
        f->addView(readout, kReadoutIdBase + r.param);
    }

    for (const SliderSpec& s : kSliders) {
        auto* slider = new CHorizontalSlider(s.rect, this, s.param, CPoint(0, 0), s.rect.width(),
                                             handleImage, nullptr, CPoint(0, 0), kLeft);
        // A notch of the pitch is one semitone.
        if (s.param == kParamPitch && params) {
            // The slider works in 0 to 1, so one unit of the natural range is 1 / range: a range
            // of 24 semitones would give 1/24 a notch. An empty range keeps the default and avoids
            // a division by zero.
            const float range = params->getMaximumValue(s.param) - params->getMinimumValue(s.param);
            if (range > 0.f) {
                slider->setWheelInc(1.f / range);
            }
        }
        f->addView(static_cast<CControl*>(slider));
    }

    for (int i = 0; i < kNumButtons; ++i) {
        const ButtonSpec& b = kButtons[i];
        auto* button = new CMovieButton(b.rect, this, b.param, b.rect.height(),
                                        resources->image(b.image), CPoint(0, 0));
        f->addView(static_cast<CControl*>(button));
    }
    auto* randomize = new CMomentaryButton(kRandomizeRect, this, kTagRandomize, randomizeImage);
    f->addView(static_cast<CControl*>(randomize));
    for (const SwitchSpec& sw : kSwitches) {
        auto* choice =
            new CHorizontalSwitch(sw.rect, this, sw.param, sw.positions, sw.rect.height(),
                                  sw.positions, resources->image(sw.image), CPoint(0, 0));
        f->addView(static_cast<CControl*>(choice));
    }

    auto* loopLength = new CHVNumerical(kLoopLengthRect, this, kParamLoopLength, valueFont, 5, 0,
                                        "", kLeftText, false);
    auto* repetitions = new CHVZ5Numerical(kRepetitionsRect, this, kParamRepetitions, valueFont, 2);
    auto* bits = new CHVNumerical(kBitResolutionRect, this, kParamBitResolution, valueFont, 2, 0,
                                  "", kLeftText, false);
    auto* ownTempo = new CHVNumerical(kOwnTempoRect, this, kParamOwnTempo, valueFont, 5, 1, "",
                                      kLeftText, false);
    for (CHVNumerical* n : {static_cast<CHVNumerical*>(loopLength),
                            static_cast<CHVNumerical*>(repetitions), bits, ownTempo}) {
        const long id = n->getTag();
        // Limits are in natural units, to match the natural value that refreshTexts passes to
        // setValue.
        if (params) {
            n->setMin(params->getMinimumValue(id));
            n->setMax(params->getMaximumValue(id));
        }
        // Their text comes from the effect through setValueString in refreshTexts, so drawing must
        // not build one from the number.
        if (id == kParamLoopLength || id == kParamBitResolution || id == kParamOwnTempo) {
            n->setStringRebuildOnDraw(false);
        }
        // A repeat count steps by one; the loop length's choice step follows the triplets
        // switch (refreshTexts).
        if (id == kParamRepetitions) {
            n->setWheelUnit(1.f);
        }
        // A notch is one bpm; a drag is finer than the default over so wide a range.
        if (id == kParamOwnTempo) {
            n->setWheelUnit(1.f);
            n->setSensitivity(0.002f);
        }
        f->addView(static_cast<CControl*>(n));
    }

    // One control for two parameters: setParameter passes the id along with the value so that the
    // display knows which of them moved. The highpass display and the panner work the same way.
    lowpassDisplay = new CHVFilterControl(kLowpassRect, this, kParamLpfFrequency,
                                          kParamLpfResonance, kFilterLineColor, kFilterHandleColor);
    lowpassDisplay->setResponseMode(CHVFilterControl::kLowPassResponse);
    f->addView(static_cast<CControl*>(lowpassDisplay));
    highpassDisplay =
        new CHVFilterControl(kHighpassRect, this, kParamHpfFrequency, kParamHpfResonance,
                             kFilterLineColor, kFilterHandleColor);
    highpassDisplay->setResponseMode(CHVFilterControl::kHighPassResponse);
    f->addView(static_cast<CControl*>(highpassDisplay));

    panner = new CVorlexPanner(kPannerRect, this, kParamPanPosition, kParamPanWidth);
    f->addView(static_cast<CHVControl*>(panner));

    keyboard =
        new CVorlexKybd(kKeyboardRect, this, kTagKeyboard, kNumKeys, kFirstKeyNote, 15, 11, 16);
    f->addView(static_cast<CControl*>(keyboard));

    CBitmap* aboutImage = resources->image(kAboutImage);
    const CCoord aboutLeft = (width - kAboutSize) / 2;
    const CRect aboutRect(aboutLeft, kAboutTop, aboutLeft + kAboutSize, kAboutTop + kAboutSize);
    auto* splash = new CSplashScreen(CRect(0, 0, width, kSplashBandHeight), this, kTagSplash,
                                     aboutImage, aboutRect, CPoint(0, 0));
    f->addView(static_cast<CControl*>(splash));

    programSelector =
        new CVorlexProgramSelector(kProgramSelectorRect, this, kTagProgram, programFont,
                                   Vorlex::kNumPrograms, CRect(0, 0, width, height));
    f->addView(static_cast<CControl*>(programSelector));

    highlightFrame = f;
    frame = f;
    // Drops marks left from an earlier window; the loop below marks whatever this one needs.
    pendingTexts.store(0, std::memory_order_relaxed);
    // Comes after every control pointer is set, because a thread in setParameter, setKeyOn or
    // highlightControl uses those pointers as soon as it finds the window open.
    opened.store(true, std::memory_order_seq_cst);

    // Has to follow the store above, since setParameter does nothing while closed. It also picks
    // up changes the host made while the controls were being built, which setParameter dropped.
    for (int32_t id = 0; id < kNumEditorParams; ++id) {
        setParameter(id, effect ? effect->getParameter(id) : 0.f);
    }
    // Fills in texts and program names at once instead of leaving the initial ones until the first
    // idle.
    refreshTexts();
    syncPrograms();
    return true;
}

// Ends open gestures, shuts other threads out, waits for those already inside, and only then
// destroys the controls. Harmless without a window, as in the destructor: no gesture is open and
// nobody is counted in users.
void VorlexEditor::close() {
    endWheelGestures(); // a drag cut short by the window closing
    // Must precede the wait: once this is false no new caller gets through to the controls, so the
    // count can only drain.
    opened.store(false, std::memory_order_seq_cst);
    // Another thread inside setParameter, setKeyOn or highlightControl finishes with the
    // controls before they go; those calls are short and never block.
    while (users.load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
    highlightFrame = nullptr;
    AEffGUIEditor::close();
}

// UI thread, called repeatedly. Brings over what other threads left pending and polls the effect
// for programs and transport, then lets the base class do its own idle work on the updated
// controls.
void VorlexEditor::idle() {
    if (!isOpened()) {
        return;
    }
    refreshTexts();
    syncPrograms();
    if (Vorlex* fx = vorlex()) {
        bool playing = false;
        float position = 0.f;
        int step = -1;
        fx->getTransportInfo(playing, position, step);
        // When the host stops, the sweeper stays where it was. The step is passed on either way,
        // and -1 removes the highlight.
        if (playing) {
            wheel->setSweeperPosition(position);
        }
        wheel->setHighlightSwitch(step);
        wheel->setBarSteps(fx->getBarSteps());
    }
    AEffGUIEditor::idle();
}

// ------------------------------------------------------------------------------- effect side

void VorlexEditor::markText(int index) {
    // An atomic OR, so marks from several threads are not lost, and any number of changes to one
    // parameter between two idles cost a single text update. Index 5 sets bit 5, value 32.
    pendingTexts.fetch_or(uint64_t{1} << index, std::memory_order_acq_rel);
}

// Shows a value the effect now has; may run on any thread. Controls take the normalized value
// here, while text work, which needs the effect's formatting, is only marked for refreshTexts.
// Nothing is reported back to the host.
void VorlexEditor::setParameter(int32_t index, float value) {
    if (index < 0 || index >= kNumEditorParams) {
        return;
    }
    // Lives to the end of the method: close waits for it, so the controls cannot go away halfway
    // through. A value that arrives while closed is dropped, as open reads them all again.
    WindowUse use(*this);
    if (!use.open()) {
        return;
    }
    CVorlexHighlightFrame* f = highlightFrame;
    if (isTriggerId(index)) {
        // Exactly 0.5 counts as off.
        wheel->setValue(static_cast<long>(index), value > 0.5f ? 1.f : 0.f);
        return;
    }
    switch (index) {
    case kParamLoopLength:
    case kParamRepetitions:
    case kParamBitResolution:
    case kParamOwnTempo:
        // The natural value and the display text are set by the UI thread at its next idle.
        markText(index);
        break;
    case kParamSelectedBeats:
    case kParamRandomBeats:
        wheel->setValue(static_cast<long>(index), value);
        break;
    case kParamLpfFrequency:
    case kParamLpfResonance:
        lowpassDisplay->setValue(static_cast<long>(index), value);
        break;
    case kParamHpfFrequency:
    case kParamHpfResonance:
        highpassDisplay->setValue(static_cast<long>(index), value);
        break;
    case kParamPanWidth:
    case kParamPanPosition:
        panner->setValue(static_cast<int>(index), value);
        break;
    // These two are shown twice, in the panner and by a control of their own, so both are updated.
    case kParamPanDirSpeed:
    case kParamPanStyle:
        panner->setValue(static_cast<int>(index), value);
        if (CControl* c = f->getControlFromID(index)) {
            c->setValue(value);
        }
        break;
    default:
        // Sliders, buttons and switches carry their parameter id as tag. Those without a readout
        // are marked too; updateValueDisplay finds no view for them and returns.
        if (CControl* c = f->getControlFromID(index)) {
            c->setValue(value);
            markText(index);
        }
        // The loop length's text comes from the straight or the triplet table.
        if (index == kParamTriplets) {
            markText(kParamLoopLength);
        }
        break;
    }
}

void VorlexEditor::refreshTexts() {
    // Takes and clears all marks in one step. A mark set while the loop runs stays for the next
    // idle, so the last value always gets its text.
    const uint64_t bits = pendingTexts.exchange(0, std::memory_order_acq_rel);
    if (!bits || !highlightFrame) {
        return;
    }
    Vorlex* fx = vorlex();
    for (int index = 0; index < kNumEditorParams; ++index) {
        if (!(bits & (uint64_t{1} << index))) {
            continue;
        }
        if (isNumericReadout(index)) {
            auto* n = dynamic_cast<CHVNumerical*>(highlightFrame->getControlFromID(index));
            if (!n || !fx) {
                continue;
            }
            char text[64] = {0};
            fx->getParameterDisplay(index, text);
            n->setValue(fx->getParameterManager()->getNaturalValue(index));
            n->setValueString(text);
            if (index == kParamLoopLength) {
                const bool triplets =
                    fx->getParameterManager()->getNaturalValue(kParamTriplets) > 0.5f;
                // One notch moves to the neighbouring table entry: n entries are n - 1 steps
                // apart, so a table of five would give 1/4. The two tables differ in length, hence
                // the update whenever the triplets switch marks the loop length.
                n->setWheelUnit(1.f / static_cast<float>(
                                          triplets ? VorlexParameterManager::kNumTripLoopLengths - 1
                                                   : VorlexParameterManager::kNumLoopLengths - 1));
            }
        } else {
            updateValueDisplay(index);
        }
    }
}

// Polled at each idle, so a rename or program change made by the host shows up without a
// notification. A name the effect does not supply leaves the selector's old one in place.
void VorlexEditor::syncPrograms() {
    Vorlex* fx = vorlex();
    if (!programSelector || !fx) {
        return;
    }
    for (int32_t i = 0; i < programSelector->getProgramCount(); ++i) {
        char name[64] = {0};
        if (fx->getProgramNameIndexed(0, i, name)) {
            programSelector->setProgramName(i, name);
        }
    }
    programSelector->setCurrentProgram(fx->getProgram());
}

void VorlexEditor::updateValueDisplay(int index) {
    if (!highlightFrame || !effect) {
        return;
    }
    // The cast gives null for a parameter without a readout, which is the normal case for buttons
    // and switches.
    auto* readout =
        dynamic_cast<CCharacterDisplay*>(highlightFrame->getViewFromID(kReadoutIdBase + index));
    if (!readout) {
        return;
    }
    char text[64] = {0};
    char label[64] = {0};
    effect->getParameterDisplay(index, text);
    effect->getParameterLabel(index, label);
    // Joined without a space, as in the initial texts: "0" and "dB" give "0dB".
    readout->setDisplayString(std::string(text) + label);
}

// Not remembered while the window is closed: open does not replay highlights, nor the key states
// set below.
void VorlexEditor::highlightControl(long tag, bool on) {
    WindowUse use(*this);
    if (!use.open()) {
        return;
    }
    highlightFrame->setHighlightControl(tag, on);
}

void VorlexEditor::setKeyOn(signed char key, bool on) {
    WindowUse use(*this);
    if (!use.open()) {
        return;
    }
    keyboard->setKeyState(key, on);
}

void VorlexEditor::allKeysOff() {
    WindowUse use(*this);
    if (!use.open()) {
        return;
    }
    keyboard->allNotesOff();
}

// ------------------------------------------------------------------------------- window side

void VorlexEditor::valueChanged(CControl* control) {
    // Special controls are told apart by identity first, because their tags name no parameter;
    // what is left is handled by tag.
    if (!control || !isOpened()) {
        return;
    }
    Vorlex* fx = vorlex();
    if (control == wheel) {
        // The wheel's own gesture names no parameter; each id it changes gets a gesture of its
        // own, open until the mouse comes up, so that hosts record the drag as a touch.
        float value = 0.f;
        // One call may cover several ids, as when a drag paints across switches, so the queue is
        // drained until it returns -1. An id that cannot be reported is still taken off it.
        for (long id = wheel->getChangedValue(value); id >= 0; id = wheel->getChangedValue(value)) {
            if (!effect || !isParameterTag(id)) {
                continue;
            }
            const uint64_t bit = uint64_t{1} << id;
            // The bit records that this id's gesture is open, so a semi-slider dragged through
            // many values sends one beginEdit. endWheelGestures sends the matching endEdit.
            if (!(wheelGestures & bit)) {
                wheelGestures |= bit;
                AEffGUIEditor::beginEdit(id);
            }
            effect->setParameterAutomated(static_cast<int32_t>(id), value);
        }
        return;
    }
    if (control == keyboard) {
        const float v = control->getValue();
        if (fx) {
            // The sign carries the state and the size carries the key: 60 starts key 60, -60
            // releases it.
            fx->playKey(static_cast<int>(std::abs(v)), v > 0.f);
        }
        return;
    }
    const long tag = control->getTag();
    if (control == programSelector) {
        // As a host's program change, which the host then learns of.
        const int program = programSelector->getCurrentProgram();
        if (fx && program >= 0 && program < Vorlex::kNumPrograms) {
            fx->setProgram(program);
            fx->updateDisplay();
        }
        // Runs even if the program was refused, which puts the selector back on the program the
        // effect really has.
        syncPrograms();
        return;
    }
    if (tag == kTagRandomize) {
        // The button reports its release as well; only the press, with a value above 0.5,
        // randomizes.
        if (control->getValue() > 0.5f && fx) {
            fx->randomizeParameters();
        }
        return;
    }
    if (isParameterTag(tag) && effect) {
        effect->setParameterAutomated(static_cast<int32_t>(tag), control->getValue());
    }
}

// For controls that report by id instead of by themselves, as one with two parameters must.
void VorlexEditor::valueChanged(long tag, float value) {
    if (isParameterTag(tag) && effect) {
        effect->setParameterAutomated(static_cast<int32_t>(tag), value);
    }
}

long VorlexEditor::controlModifierClicked(CControl* control, long button) {
    // Both Shift and Control must be held; with either one alone the click is not taken as a learn
    // request.
    if (!control || !(button & kShift) || !(button & kControl)) {
        return 0;
    }
    if (control == wheel) {
        return 0; // the wheel learns its own parts
    }
    if (control == keyboard) {
        return 1;
    }
    // The panner stands for two parameters, and a click on it picks the position.
    const long tag = control == panner ? static_cast<long>(kParamPanPosition) : control->getTag();
    if (Vorlex* fx = vorlex()) {
        fx->handleSpecialClick(tag);
    }
    return 1;
}

// Passes on gestures of real parameters only. The wheel's own gesture stops here; valueChanged
// opens one for each id the wheel changes.
void VorlexEditor::beginEdit(long index) {
    if (isParameterTag(index)) {
        AEffGUIEditor::beginEdit(index);
    }
}

void VorlexEditor::endEdit(long index) {
    // The mouse has come up on the wheel, so each gesture it opened along the way ends now.
    if (index == kTagWheel) {
        endWheelGestures();
    }
    if (isParameterTag(index)) {
        AEffGUIEditor::endEdit(index);
    }
}

// Sends one endEdit for every open bit, smallest id first, and stops as soon as the mask is empty.
// With nothing open it makes no host call, which the destructor relies on when it clears the mask
// first.
void VorlexEditor::endWheelGestures() {
    for (long id = 0; id < kNumEditorParams && wheelGestures; ++id) {
        const uint64_t bit = uint64_t{1} << id;
        if (wheelGestures & bit) {
            // Cleared before the host is called, so that a call coming back in here cannot end the
            // same gesture twice.
            wheelGestures &= ~bit;
            AEffGUIEditor::endEdit(id);
        }
    }
}
