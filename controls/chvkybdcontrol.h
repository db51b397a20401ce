// SPDX-License-Identifier: MIT
// A small piano keyboard: marks held notes with dots and turns presses on keys into key events.
#pragma once

#include "platform/gui/vstgui.h"

#include <atomic>

// Key k plays note base + k; the layout is that of octaves starting at C. The value carries
// key events for the listener: a pressed key k sets it to k (0.1 for key 0), its release to
// -k (-0.1), and valueChanged(this) follows each.
//
// Note states may be set from any thread (the owner lights keys from incoming MIDI): each is
// an atomic flag and marking the control dirty is atomic; drawing happens at idle on the UI
// thread. Notes outside 0 ... 127 are ignored.
class CHVKybdControl : public CControl {
public:
    CHVKybdControl(const CRect& size, CControlListener* listener, int tag, signed char keyCount,
                   signed char baseNote, long whiteKeyWidth, long blackKeyWidth,
                   long blackKeyHeight, CBitmap* background = nullptr);
    CHVKybdControl(const CHVKybdControl& other);

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, long buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CHVKybdControl(*this); }

    // A dot on a held key: white on black keys, black on white keys.
    virtual void drawKey(CDrawContext* context, signed char key);
    virtual void setKeyState(signed char key, bool on);
    virtual void setNoteState(signed char note, bool on);
    // Clears the notes of the shown keys only.
    virtual void allNotesOff();
    virtual bool getKeyState(signed char key) const;
    virtual bool getNoteState(signed char note) const;

    bool isBlackKey(signed char key) const;
    long getKeyCenter(signed char key) const;
    // Black keys take precedence where they overlap white keys, in every octave; -1 off the
    // keys.
    signed char getKeyNumberFromPoint(const CPoint& where) const;

    signed char getKeyCount() const { return keyCount; }
    signed char getBaseNote() const { return baseNote; }
    signed char getPressedKey() const { return pressedKey; }
    long getWhiteKeyWidth() const { return whiteKeyWidth; }
    long getBlackKeyWidth() const { return blackKeyWidth; }
    long getBlackKeyHeight() const { return blackKeyHeight; }
    // The rect of key index 0 ... 11 of the first octave.
    const CRect& getKeyRect(int index) const { return keyRects[index % 12]; }

protected:
    static bool isBlackPitchClass(int pitchClass);
    int noteOfKey(signed char key) const { return baseNote + key; }
    void sendKey(signed char key, bool press);

    std::atomic<bool> noteStates[128];
    signed char baseNote;
    signed char keyCount;
    CRect keyRects[12];
    long whiteKeyWidth;
    long blackKeyWidth;
    long blackKeyHeight;
    signed char pressedKey = -1;
};
