// SPDX-License-Identifier: MIT
// The program selector in the title band: the current program's number and name between two
// arrows, and on a click on the name a list of every program.
#pragma once

#include "controls/ctypeplate.h"
#include "platform/gui/vstgui.h"
#include "programs/vorlex_program.h"

class CVorlexProgramList;

// The value is the selected program's index (0 ... count - 1). The arrows step to the previous
// and the next program, wrapping round; a click on the name opens the list as the frame's
// modal view, where a click on a row chooses that program and a click anywhere else closes
// it. Every choice sets the value and tells the listener, also when the program is the present
// one (a host's program change reloads it too). The owner keeps the names and the present
// program up to date with the setters, which mark the control for redrawing only when
// something changed. UI thread only.
class CVorlexProgramSelector : public CControl {
public:
    static constexpr int kMaxPrograms = kNumPrograms;
    static constexpr int kNameSize = 32;

    // listArea: the window's rect, which the open list covers.
    CVorlexProgramSelector(const CRect& size, CControlListener* listener, long tag,
                           CTypeplateResource* font, int programCount, const CRect& listArea);
    ~CVorlexProgramSelector() override;
    CVorlexProgramSelector(const CVorlexProgramSelector&) = delete;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return nullptr; }
    bool removed(CFrame* frame) override;

    // Out-of-range indexes are ignored; a name is cut to fit.
    void setProgramName(int index, const char* name);
    const char* getProgramName(int index) const;
    void setCurrentProgram(int index);
    int getCurrentProgram() const;
    int getProgramCount() const { return count; }

    // Selects index as the user's choice (closing the list); out of range does nothing.
    void choose(int index);
    void openList();
    void closeList();
    bool isListOpen() const;

    CRect getPreviousArrowRect() const;
    CRect getNextArrowRect() const;
    CRect getNameRect() const;
    // Where the open list draws its rows, and the row of a program.
    CRect getListPanelRect() const;
    CRect getRowRect(int index) const;
    // The program whose row holds where, or -1.
    int rowAt(const CPoint& where) const;
    // The numbers and names of the open list's rows.
    void drawRows(CDrawContext* context);

    static constexpr CCoord kArrowWidth = 16;
    static constexpr CCoord kRowHeight = 15;
    static constexpr CCoord kColumnWidth = 160;

private:
    void drawLabel(CDrawContext* context, const CRect& box, int index);

    CTypeplateResource* font;
    int count;
    char names[kMaxPrograms][kNameSize] = {};
    CRect listArea;
    CVorlexProgramList* list;
};

// The open list: the selector's modal view over the whole window.
class CVorlexProgramList : public CView {
public:
    CVorlexProgramList(const CRect& size, CVorlexProgramSelector* owner);
    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    bool isTypeOf(const char* className) const override;

private:
    CVorlexProgramSelector* owner;
};
