// SPDX-License-Identifier: MIT
#include "controls/chvkybdcontrol.h"

#include <cstring>

namespace {

// Key centres by pitch class C ... B, in white-key widths from the octave's left edge.
constexpr double kKeyCenters[12] = {0.5, 1.0, 1.5, 2.0, 2.5, 3.5, 4.0, 4.5, 5.0, 5.5, 6.0, 6.5};

// Keeps one on/off flag for each of 128 notes, draws dots on the lit keys and turns mouse presses
// into signed key values. The constructor lays out the rects of a single octave, and hit testing
// folds points from other octaves back into it. Keys are counted from the left edge and become
// notes by adding the base note. A press resets the pressed key and continues as a move; a move
// releases the old key before it presses the new one, and the release ends whatever key is still
// held.
int pitchClass(int note) {
    // In C++ the remainder of a negative number is negative, so 12 is added: -1 gives -1, then 11,
    // the B below.
    return ((note % 12) + 12) % 12;
}

// Base note plus key can leave the range of noteStates, so the sum is tested before it is used as
// an index.
bool validNote(int note) {
    return note >= 0 && note <= 127;
}

CCoord truncated(double v) {
    return static_cast<CCoord>(v);
}

} // namespace

bool CHVKybdControl::isBlackPitchClass(int pc) {
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

CHVKybdControl::CHVKybdControl(const CRect& size, CControlListener* listener, int tag,
                               signed char count, signed char base, long whiteWidth,
                               long blackWidth, long blackHeight, CBitmap* background)
    : CControl(size, listener, tag, background), baseNote(base), keyCount(count),
      whiteKeyWidth(whiteWidth), blackKeyWidth(blackWidth), blackKeyHeight(blackHeight) {
    // The array has no initialiser, and before C++20 a default-constructed atomic holds no defined
    // value.
    for (auto& s : noteStates) {
        s.store(false, std::memory_order_relaxed);
    }
    CCoord whiteCursor = size.left;
    // The first black key is centred on the border of the first two white keys: with widths 10 and
    // 6 it covers 7 to 13.
    CCoord blackCursor = size.left + whiteKeyWidth - blackKeyWidth / 2;
    for (int k = 0; k < 12; ++k) {
        if (!isBlackPitchClass(k)) {
            keyRects[k] = CRect(whiteCursor, size.top, whiteCursor + whiteKeyWidth, size.bottom);
            whiteCursor += whiteKeyWidth;
        } else {
            keyRects[k] = CRect(blackCursor, size.top, blackCursor + blackKeyWidth,
                                size.top + blackKeyHeight);
            // No black key lies between E and F, so the step after D# is two white keys. With
            // widths 10 and 6 the black keys start at 7, 17, 37, 47 and 57.
            blackCursor += k == 3 ? 2 * whiteKeyWidth : whiteKeyWidth;
        }
    }
}

// pressedKey is not copied, so a copy made during a press holds no key and will send no release
// for it.
CHVKybdControl::CHVKybdControl(const CHVKybdControl& other)
    : CControl(other), baseNote(other.baseNote), keyCount(other.keyCount),
      whiteKeyWidth(other.whiteKeyWidth), blackKeyWidth(other.blackKeyWidth),
      blackKeyHeight(other.blackKeyHeight) {
    for (int n = 0; n < 128; ++n) {
        noteStates[n].store(other.noteStates[n].load(std::memory_order_relaxed),
                            std::memory_order_relaxed);
    }
    for (int k = 0; k < 12; ++k) {
        keyRects[k] = other.keyRects[k];
    }
}

void CHVKybdControl::setNoteState(signed char note, bool on) {
    // Any thread: one atomic flag and the atomic dirty flag.
    if (!validNote(note)) {
        return;
    }
    noteStates[static_cast<int>(note)].store(on, std::memory_order_relaxed);
    setDirty(true);
}

bool CHVKybdControl::getNoteState(signed char note) const {
    if (!validNote(note)) {
        return false;
    }
    return noteStates[static_cast<int>(note)].load(std::memory_order_relaxed);
}

void CHVKybdControl::setKeyState(signed char key, bool on) {
    const int note = noteOfKey(key);
    if (!validNote(note)) {
        return;
    }
    noteStates[note].store(on, std::memory_order_relaxed);
    setDirty(true);
}

bool CHVKybdControl::getKeyState(signed char key) const {
    const int note = noteOfKey(key);
    return validNote(note) && noteStates[note].load(std::memory_order_relaxed);
}

void CHVKybdControl::allNotesOff() {
    for (int k = 0; k < keyCount; ++k) {
        const int note = baseNote + k;
        // A high base can push the last keys past the note range: base 120 with 12 keys reaches
        // 131.
        if (validNote(note)) {
            noteStates[note].store(false, std::memory_order_relaxed);
        }
    }
    setDirty(true);
}

bool CHVKybdControl::isBlackKey(signed char key) const {
    return isBlackPitchClass(pitchClass(noteOfKey(key)));
}

// The octave comes from the key index but the place within it from the note, so the two fit
// together when the base note is a multiple of 12. With base 48, white width 10 and left 0, key 14
// is a D: 70 + 15 + 1 = 86.
long CHVKybdControl::getKeyCenter(signed char key) const {
    const long octave = key / 12;
    return octave * 7 * whiteKeyWidth +
           static_cast<long>(truncated(static_cast<double>(whiteKeyWidth) *
                                           kKeyCenters[pitchClass(noteOfKey(key))] +
                                       static_cast<double>(size.left) + 1.0));
}

signed char CHVKybdControl::getKeyNumberFromPoint(const CPoint& where) const {
    const CCoord octaveWidth = 7 * static_cast<CCoord>(whiteKeyWidth);
    if (octaveWidth <= 0) {
        return -1;
    }
    // With white width 10 an octave is 70 wide, so an offset of 85 is octave 1, and the point
    // moves back to offset 15. The control's left edge stays in p.h because the rects include it.
    const CCoord octave = (where.h - size.left) / octaveWidth;
    const CPoint p(where.h - octave * octaveWidth, where.v);
    for (int k = 0; k < 12; ++k) {
        // Rects are tried from the lowest index, so a black key is met before the white key on its
        // right. Only the black key on a white key's right needs the extra test below, and k <= 9
        // keeps k + 1 inside the array.
        if (!keyRects[k].pointInside(p)) {
            continue;
        }
        int key = k;
        // The black key to the right of a white key lies over it.
        if (!isBlackPitchClass(k) && k <= 9 && keyRects[k + 1].pointInside(p)) {
            key = k + 1;
        }
        const CCoord number = octave * 12 + key;
        // The result must fit a signed char: octave 10 with key 8 is 128 and gives -1. The number
        // of shown keys is not considered here; onMouseMoved does that.
        return number >= 0 && number <= 127 ? static_cast<signed char>(number) : -1;
    }
    return -1;
}

void CHVKybdControl::draw(CDrawContext* context) {
    if (context) {
        if (background) {
            background->draw(context, size, backOffset);
        }
        for (int k = 0; k < keyCount; ++k) {
            drawKey(context, static_cast<signed char>(k));
        }
    }
    setDirty(false);
}

void CHVKybdControl::drawKey(CDrawContext* context, signed char key) {
    if (!context || !getKeyState(key)) {
        return;
    }
    const double c = static_cast<double>(getKeyCenter(key));
    const double b = static_cast<double>(blackKeyWidth);
    const bool black = isBlackKey(key);
    // The dot is 0.8 of a black key wide on both kinds of key: width 10 and centre 86 give 82 to
    // 90.
    const CCoord left = truncated(c - 0.4 * b);
    const CCoord right = truncated(c + 0.4 * b);
    const CCoord bottom = black
                              ? truncated(static_cast<double>(size.top + blackKeyHeight) - 0.2 * b)
                              : truncated(static_cast<double>(size.bottom) - 0.2 * b);
    // Taken from the truncated width, so the dot stays as high as it is wide.
    const CCoord top = bottom - (right - left);
    const CColor savedFill = context->getFillColor();
    const CDrawMode savedMode = context->getDrawMode();
    context->setDrawMode(kAntialias);
    context->setFillColor(black ? kWhiteCColor : kBlackCColor);
    context->drawEllipse(CRect(left, top, right, bottom), kDrawFilled);
    context->setFillColor(savedFill);
    context->setDrawMode(savedMode);
}

void CHVKybdControl::sendKey(signed char key, bool press) {
    // Zero has no usable sign, so key 0 needs a small value of its own to tell press from release.
    const float v = key == 0 ? 0.1f : static_cast<float>(key);
    setValue(press ? v : -v);
    if (listener) {
        listener->valueChanged(this);
    }
}

CMouseEventResult CHVKybdControl::onMouseDown(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    // Cleared before the move code runs, so that it sees the key as new and sends it.
    pressedKey = -1;
    beginEdit();
    return onMouseMoved(where, buttons);
}

CMouseEventResult CHVKybdControl::onMouseMoved(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventHandled;
    }
    signed char k = getKeyNumberFromPoint(where);
    if (k >= keyCount) {
        k = -1; // beyond the shown keys
    }
    // Moves within one key send nothing, so a held key sounds once.
    if (k == pressedKey) {
        return kMouseEventHandled;
    }
    if (pressedKey >= 0 && listener) {
        // The old key ends before the new one starts: a slide from key 4 to key 5 sends -4, then
        // 5. The flag is set after the listener returns, so it has the last word on this key.
        sendKey(pressedKey, false);
        setKeyState(pressedKey, false);
    }
    pressedKey = k;
    if (k >= 0 && listener) {
        sendKey(k, true);
        setKeyState(k, true);
    }
    return kMouseEventHandled;
}

CMouseEventResult CHVKybdControl::onMouseUp(CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    // After a slide off the keys pressedKey is -1 and the release has already been sent. Otherwise
    // it goes out before endEdit, inside the same edit.
    if (pressedKey >= 0 && listener) {
        sendKey(pressedKey, false);
        setKeyState(pressedKey, false);
    }
    endEdit();
    pressedKey = -1;
    return kMouseEventHandled;
}

bool CHVKybdControl::isTypeOf(const char* className) const {
    if (className && std::strcmp(className, "CHVKybdControl") == 0) {
        return true;
    }
    return CControl::isTypeOf(className);
}
