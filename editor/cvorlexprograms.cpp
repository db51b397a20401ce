// SPDX-License-Identifier: MIT
#include "editor/cvorlexprograms.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Draws the program selector and its two-column list, and turns clicks on either into a program
// choice. The selector holds the names, the present index and the geometry; the list keeps only a
// pointer to it and asks it for everything it draws or hit-tests. Arrow and row clicks both end in
// choose, which tells the listener, while setCurrentProgram takes a change from the owner without
// telling it. Whether the list is open is not stored but read from the frame's modal view.
constexpr CColor kBoxFill = {14, 17, 23, 255};
constexpr CColor kBoxEdge = {60, 70, 90, 255};
constexpr CColor kAccent = {136, 178, 255, 255};
constexpr CColor kRowLit = {58, 76, 112, 255};
constexpr CColor kBackdrop = {0, 0, 0, 110};
constexpr CCoord kTextInset = 6;

// A text cut at the end until it fits width.
std::string fitted(CTypeplateResource* font, std::string text, CCoord width) {
    // The test for empty ends the loop even when width is negative.
    while (!text.empty() && font->getStringWidth(text) > width) {
        text.pop_back();
    }
    return text;
}

void drawBox(CDrawContext* context, const CRect& r, const CColor& fill) {
    context->setFillColor(fill);
    context->setFrameColor(kBoxEdge);
    context->setLineWidth(1);
    context->drawRect(r, kDrawFilledAndStroked);
}

// A small triangle pointing left or right, centred in box.
void drawArrow(CDrawContext* context, const CRect& box, bool left) {
    // In a box from 0 to 16 the centre is 8: the left arrow has its tip at 5 and its base at 10,
    // the right one its tip at 11 and its base at 6.
    const CCoord cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    const CPoint points[3] = {
        CPoint(left ? cx - 3 : cx + 3, cy),
        CPoint(left ? cx + 2 : cx - 2, cy - 5),
        CPoint(left ? cx + 2 : cx - 2, cy + 5),
    };
    context->setDrawMode(kAntialias);
    context->setFillColor(kAccent);
    context->setFrameColor(kAccent);
    context->drawPolygon(points, 3, kDrawFilledAndStroked);
    context->setDrawMode(kCopyMode);
}

} // namespace

// The count is held between 1 and kMaxPrograms, so that an index below it fits the names array and
// the arrows' modulo never divides by zero.
CVorlexProgramSelector::CVorlexProgramSelector(const CRect& r, CControlListener* l, long t,
                                               CTypeplateResource* f, int programCount,
                                               const CRect& area)
    : CControl(r, l, t, nullptr), font(f), count(std::min(kMaxPrograms, std::max(1, programCount))),
      listArea(area), list(new CVorlexProgramList(area, this)) {
    if (font) {
        // The selector holds its own reference to the font, given back in the destructor.
        font->remember();
    }
    setMin(0.f);
    setMax(static_cast<float>(count - 1));
    setValue(0.f);
}

CVorlexProgramSelector::~CVorlexProgramSelector() {
    list->forget();
    if (font) {
        font->forget();
    }
}

bool CVorlexProgramSelector::removed(CFrame* frame) {
    // A list left open would stay the frame's modal view after its selector has gone, so it is
    // closed first.
    if (frame && frame->getModalView() == list) {
        frame->setModalView(nullptr);
    }
    return CControl::removed(frame);
}

void CVorlexProgramSelector::setProgramName(int index, const char* name) {
    if (index < 0 || index >= count) {
        return;
    }
    // Zero-filled, and at most 31 characters are copied, so the name always ends in a zero. A null
    // name counts as an empty one.
    char cut[kNameSize] = {};
    if (name) {
        const size_t n = std::min(std::strlen(name), static_cast<size_t>(kNameSize - 1));
        std::memcpy(cut, name, n);
    }
    // The cut name is compared, not the one passed in, so that sending the same overlong name
    // again causes no redraw.
    if (std::strcmp(cut, names[index]) != 0) {
        std::memcpy(names[index], cut, kNameSize);
        setDirty(true);
        // The list is a view with its own dirty flag; marking the selector alone would leave the
        // old name in the open list.
        if (isListOpen()) {
            list->setDirty(true);
        }
    }
}

const char* CVorlexProgramSelector::getProgramName(int index) const {
    return index >= 0 && index < count ? names[index] : "";
}

void CVorlexProgramSelector::setCurrentProgram(int index) {
    if (index < 0 || index >= count || index == getCurrentProgram()) {
        return;
    }
    setValue(static_cast<float>(index));
    if (isListOpen()) {
        list->setDirty(true);
    }
}

int CVorlexProgramSelector::getCurrentProgram() const {
    const float v = getValue();
    // Rounded to the nearest index and then clamped, so 3.6 gives 4; NaN and infinity give 0, as
    // lround has no usable result for them.
    return std::isfinite(v) ? std::min(count - 1, std::max(0, static_cast<int>(std::lround(v))))
                            : 0;
}

void CVorlexProgramSelector::choose(int index) {
    if (index < 0 || index >= count) {
        return;
    }
    // Closed before valueChanged, so the listener runs with the list already gone.
    closeList();
    setValue(static_cast<float>(index));
    setDirty(true);
    valueChanged();
}

void CVorlexProgramSelector::openList() {
    if (parentFrame && !isListOpen()) {
        parentFrame->setModalView(list);
    }
}

void CVorlexProgramSelector::closeList() {
    if (parentFrame && isListOpen()) {
        parentFrame->setModalView(nullptr);
    }
}

bool CVorlexProgramSelector::isListOpen() const {
    return parentFrame && parentFrame->getModalView() == list;
}

CRect CVorlexProgramSelector::getPreviousArrowRect() const {
    return CRect(size.left, size.top, size.left + kArrowWidth, size.bottom);
}

CRect CVorlexProgramSelector::getNextArrowRect() const {
    return CRect(size.right - kArrowWidth, size.top, size.right, size.bottom);
}

CRect CVorlexProgramSelector::getNameRect() const {
    return CRect(size.left + kArrowWidth + 2, size.top, size.right - kArrowWidth - 2, size.bottom);
}

CRect CVorlexProgramSelector::getListPanelRect() const {
    // Rounded up, so the left column takes the odd program: 15 programs give 8 rows, 8 on the left
    // and 7 on the right.
    const int rows = (count + 1) / 2;
    const CCoord w = 2 * kColumnWidth + 8;
    const CCoord h = rows * kRowHeight + 8;
    // Below the selector, kept inside the window.
    CCoord right = std::min(listArea.right - 8, size.right + w / 4);
    // The left edge wins: for a window starting at 0 and a selector ending at 200, right is first
    // 282 and left would be -46. Left becomes 8, and right is then worked out again as 336.
    CCoord left = std::max(listArea.left + 8, right - w);
    right = left + w;
    const CCoord top = size.bottom + 4;
    return CRect(left, top, right, top + h);
}

CRect CVorlexProgramSelector::getRowRect(int index) const {
    if (index < 0 || index >= count) {
        return CRect();
    }
    const int rows = (count + 1) / 2;
    const CRect panel = getListPanelRect();
    // Rows fill the left column downwards, then the right. With 8 rows, index 9 is column 1, row
    // 1: 164 right of the panel's left edge and 19 below its top.
    const CCoord left = panel.left + 4 + (index / rows) * kColumnWidth;
    const CCoord top = panel.top + 4 + (index % rows) * kRowHeight;
    return CRect(left, top, left + kColumnWidth, top + kRowHeight);
}

int CVorlexProgramSelector::rowAt(const CPoint& where) const {
    // Uses the rectangles the rows are drawn in, so a click always matches what is shown; the
    // panel's margin belongs to no row.
    for (int i = 0; i < count; ++i) {
        if (getRowRect(i).pointInside(where)) {
            return i;
        }
    }
    return -1;
}

void CVorlexProgramSelector::drawLabel(CDrawContext* context, const CRect& box, int index) {
    if (!font) {
        return;
    }
    char number[16];
    // Numbers are shown from 1: index 0 reads 01.
    std::snprintf(number, sizeof number, "%02d", index + 1);
    const CCoord top = box.top + (box.height() - font->getMaxCharacterHeight()) / 2;
    font->drawText(context, CPoint(box.left + kTextInset, top), number, kLeftText);
    // Room for two digits is measured on a fixed text, not on the number itself, so that the names
    // line up even where digits differ in width.
    const CCoord nameLeft = box.left + kTextInset + font->getStringWidth("00") + kTextInset;
    const std::string name = fitted(font, names[index], box.right - kTextInset - nameLeft);
    font->drawText(context, CPoint(nameLeft, top), name, kLeftText);
}

void CVorlexProgramSelector::draw(CDrawContext* context) {
    setDirty(false);
    if (!context) {
        return;
    }
    // Saved because drawBox and drawArrow change these and do not put them back.
    const CColor savedFill = context->getFillColor(), savedFrame = context->getFrameColor();
    const CCoord savedWidth = context->getLineWidth();
    const CDrawMode savedMode = context->getDrawMode();
    const CRect previous = getPreviousArrowRect(), next = getNextArrowRect();
    drawBox(context, previous, kBoxFill);
    drawBox(context, next, kBoxFill);
    drawArrow(context, previous, true);
    drawArrow(context, next, false);
    const CRect name = getNameRect();
    drawBox(context, name, kBoxFill);
    drawLabel(context, name, getCurrentProgram());
    context->setFillColor(savedFill);
    context->setFrameColor(savedFrame);
    context->setLineWidth(savedWidth);
    context->setDrawMode(savedMode);
}

void CVorlexProgramSelector::drawRows(CDrawContext* context) {
    for (int i = 0; i < count; ++i) {
        drawLabel(context, getRowRect(i), i);
    }
}

CMouseEventResult CVorlexProgramSelector::onMouseDown(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    const int present = getCurrentProgram();
    if (getPreviousArrowRect().pointInside(where)) {
        // Adding count keeps the sum from going negative: with 8 programs, index 0 steps back to
        // 7, and the next arrow takes 7 to 0.
        choose((present + count - 1) % count);
    } else if (getNextArrowRect().pointInside(where)) {
        choose((present + 1) % count);
    } else if (getNameRect().pointInside(where)) {
        openList();
    }
    // Also returned for a click in the narrow gaps between the boxes, which does nothing.
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool CVorlexProgramSelector::isTypeOf(const char* className) const {
    if (className && std::strcmp(className, "CVorlexProgramSelector") == 0) {
        return true;
    }
    return CControl::isTypeOf(className);
}

// ---------------------------------------------------------------------------------------------

CVorlexProgramList::CVorlexProgramList(const CRect& r, CVorlexProgramSelector* o)
    : CView(r), owner(o) {
    // The backdrop is translucent, so the window below has to show through.
    setTransparency(true);
}

void CVorlexProgramList::draw(CDrawContext* context) {
    setDirty(false);
    if (!context || !owner) {
        return;
    }
    const CColor savedFill = context->getFillColor(), savedFrame = context->getFrameColor();
    context->setFillColor(kBackdrop);
    context->fillRect(size);
    const CRect panel = owner->getListPanelRect();
    drawBox(context, panel, kBoxFill);
    const int present = owner->getCurrentProgram();
    for (int i = 0; i < owner->getProgramCount(); ++i) {
        const CRect row = owner->getRowRect(i);
        if (i == present) {
            context->setFillColor(kRowLit);
            context->fillRect(row);
        }
    }
    context->setFillColor(savedFill);
    context->setFrameColor(savedFrame);
    // The labels come last, as the lit row's fill would otherwise cover its text.
    owner->drawRows(context);
}

CMouseEventResult CVorlexProgramList::onMouseDown(CPoint& where, long buttons) {
    if (!owner || !(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    const int row = owner->rowAt(where);
    if (row >= 0) {
        // choose closes the list itself, so only a miss needs closeList.
        owner->choose(row);
    } else {
        owner->closeList();
    }
    return kMouseDownEventHandledButDontNeedMovedOrUpEvents;
}

bool CVorlexProgramList::isTypeOf(const char* className) const {
    if (className && std::strcmp(className, "CVorlexProgramList") == 0) {
        return true;
    }
    return CView::isTypeOf(className);
}
