// SPDX-License-Identifier: MIT
#include "controls/cmultixycontrol.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/bounded.h"

using CSliderHandle = CMultiXYControl::CSliderHandle;

// The size starts at the origin, 0, 0, since it only records the extent: getHandleLocation offsets
// a copy of it to the place the values call for. Without a bitmap it keeps its default until a
// derived class sets it.
CSliderHandle::CSliderHandle(int hTag, int vTag, int sTag, CBitmap* bmp)
    : horizontalTag(hTag), verticalTag(vTag), switchTag(sTag), bitmap(bmp) {
    if (bitmap) {
        bitmap->remember();
        size = CRect(0, 0, bitmap->getWidth(), bitmap->getHeight());
    }
}

// The atomics cannot be copied as members, so each value is loaded from the other handle and
// stored here. The bitmap is shared rather than duplicated, and the copy needs its own reference
// because each destructor gives one back.
CSliderHandle::CSliderHandle(const CSliderHandle& other)
    : horizontalTag(other.horizontalTag), verticalTag(other.verticalTag),
      switchTag(other.switchTag), bitmap(other.bitmap), motion(other.motion), size(other.size) {
    horizontal.store(other.getHorizontalValue());
    vertical.store(other.getVerticalPosition());
    switchValue.store(other.getSwitchValue());
    if (bitmap) {
        bitmap->remember();
    }
}

CSliderHandle::~CSliderHandle() {
    if (bitmap) {
        bitmap->forget();
    }
}

void CSliderHandle::draw(CDrawContext* context, CRect& where) {
    if (bitmap && context) {
        bitmap->draw(context, where, CPoint(0, 0));
    }
}

// unitValue does the clamping before the store, so a reader never sees a value outside 0 ... 1.
// Relaxed order is enough because each float stands alone and no other data is published through
// it.
void CSliderHandle::setHorizontalValue(float value) {
    horizontal.store(unitValue(value), std::memory_order_relaxed);
}

void CSliderHandle::setVerticalValue(float position) {
    vertical.store(unitValue(position), std::memory_order_relaxed);
}

void CSliderHandle::setSwitchValue(float value) {
    switchValue.store(unitValue(value), std::memory_order_relaxed);
}

// The stored values are compared after clamping, not the argument with the old value: a handle at
// 1 that is sent 1.5 stores 1 again and returns false, so CMultiXYControl::setValue asks for no
// redraw. The tests run in a fixed order, so a tag used for two roles reaches only the first.
bool CSliderHandle::setValue(float value, int tag) {
    // An unused role holds a negative tag, so without this test a caller passing -1 would match it
    // and write a value nobody owns.
    if (tag < 0) {
        return false;
    }
    float before;
    if (tag == horizontalTag) {
        before = getHorizontalValue();
        setHorizontalValue(value);
        return getHorizontalValue() != before;
    }
    if (tag == verticalTag) {
        before = getVerticalPosition();
        // The value is clamped before the subtraction so that NaN becomes 0 and ends at position
        // 1, the bottom. Subtracting first would carry the NaN into setVerticalValue, which would
        // turn it into position 0, the top. A value of 0.25 is stored as 0.75.
        setVerticalValue(1.f - unitValue(value));
        return getVerticalPosition() != before;
    }
    if (tag == switchTag) {
        before = getSwitchValue();
        setSwitchValue(value);
        return getSwitchValue() != before;
    }
    return false;
}

float CSliderHandle::getValue(int tag) const {
    if (tag < 0) {
        return 0.f;
    }
    if (tag == horizontalTag) {
        return getHorizontalValue();
    }
    if (tag == verticalTag) {
        return 1.f - getVerticalPosition();
    }
    if (tag == switchTag) {
        return getSwitchValue();
    }
    return 0.f;
}

// ---------------------------------------------------------------------------------------------

CMultiXYControl::CMultiXYControl(const CRect& size, CHVControlListener* listener, int horizontalTag,
                                 int verticalTag, int switchTag, CBitmap* background,
                                 CBitmap* handleBitmap)
    : CHVControl(size, listener, horizontalTag + 500, background), width(size.width()),
      height(size.height()), horizontalRange(size.width()), verticalRange(size.height()) {
    if (handleBitmap) {
        CSliderHandle* first =
            new CSliderHandle(horizontalTag, verticalTag, switchTag, handleBitmap);
        handles.push_back(first);
        // This is the travel of the first handle: a pad 200 wide with a handle 20 wide gives 180.
        // Dragging does not use these two fields but asks getHandleHorizontalRange and
        // getHandleVerticalRange, which measure the handle in hand.
        horizontalRange = width - first->getWidth();
        verticalRange = height - first->getHeight();
    }
}

CMultiXYControl::CMultiXYControl(const CMultiXYControl& other)
    : CHVControl(other), width(other.width), height(other.height),
      horizontalRange(other.horizontalRange), verticalRange(other.verticalRange),
      linkColor(other.linkColor), sendLinked(other.sendLinked) {
    // Links hold handle pointers, so copying them as they are would tie this control to the other
    // one's handles. The map leads from each old handle to its clone so that the links can be
    // rebuilt among the clones. The drag state is not copied, so a copy starts with no handle
    // held.
    std::map<const CSliderHandle*, CSliderHandle*> copies;
    for (CSliderHandle* h : other.handles) {
        // clone is virtual, so a vector handle stays a vector handle; copying through the base
        // constructor would lose its colours and its way of drawing.
        CSliderHandle* c = h->clone();
        copies[h] = c;
        handles.push_back(c);
    }
    for (const auto& [from, list] : other.links) {
        // The lookup finds a clone for each linked handle because setHandleLink takes both ends
        // from the handle list, which has just been cloned whole.
        LinkList& mine = links[copies[from]];
        for (const auto& [to, type] : list) {
            mine.emplace_back(copies[to], type);
        }
    }
}

CMultiXYControl::~CMultiXYControl() {
    // The control owns the handles. The links and currentHandle only borrow them and must not
    // delete them.
    for (CSliderHandle* h : handles) {
        delete h;
    }
}

CSliderHandle* CMultiXYControl::getHandleFromTag(int tag) {
    if (tag < 0) {
        return nullptr;
    }
    for (CSliderHandle* h : handles) {
        if (h->hasTag(tag)) {
            return h;
        }
    }
    return nullptr;
}

void CMultiXYControl::setValue(int tag, float value) {
    // Any thread: the handle stores an atomic float and the dirty flag is atomic.
    CSliderHandle* h = getHandleFromTag(tag);
    // Only a real change marks the control dirty, so repeated equal values cost no redraw. This
    // path calls no listener itself; messages to the listener come from the mouse handlers.
    if (h && h->setValue(value, tag)) {
        setDirty(true);
    }
}

// The list is walked here because getHandleFromTag is not const. An unknown or negative tag yields
// 0, which a caller cannot tell from a handle that stands at 0.
float CMultiXYControl::getValue(int tag) const {
    for (const CSliderHandle* h : handles) {
        if (tag >= 0 && h->hasTag(tag)) {
            return h->getValue(tag);
        }
    }
    return 0.f;
}

bool CMultiXYControl::hasTag(int tag) const {
    if (tag <= 0) { // 0 is never claimed, a negative tag stands for none
        return false;
    }
    for (const CSliderHandle* h : handles) {
        if (h->hasTag(tag)) {
            return true;
        }
    }
    return false;
}

std::set<int> CMultiXYControl::getTagSet() const {
    std::set<int> tags;
    for (const CSliderHandle* h : handles) {
        for (int t : {h->getHorizontalTag(), h->getVerticalTag(), h->getSwitchTag()}) {
            if (t >= 0) {
                tags.insert(t);
            }
        }
    }
    return tags;
}

// The new handle goes to the end of the list, so it is drawn over the earlier ones and is the
// first to be tried by onMouseDown. When the first handle's bitmap is borrowed, the handle's
// constructor takes its own reference, so the two lifetimes stay independent.
CSliderHandle* CMultiXYControl::addHandle(int horizontalTag, int verticalTag, int switchTag,
                                          CBitmap* bitmap) {
    if (!bitmap && !handles.empty()) {
        bitmap = handles.front()->getBitmap();
    }
    CSliderHandle* h = new CSliderHandle(horizontalTag, verticalTag, switchTag, bitmap);
    handles.push_back(h);
    return h;
}

// Only the first role that carries the old tag changes. Links are keyed by handle pointer, not by
// tag, so they survive the change.
void CMultiXYControl::reassignHandleTag(int oldTag, int newTag) {
    CSliderHandle* h = getHandleFromTag(oldTag);
    if (!h) {
        return;
    }
    if (h->horizontalTag == oldTag) {
        h->horizontalTag = newTag;
    } else if (h->verticalTag == oldTag) {
        h->verticalTag = newTag;
    } else if (h->switchTag == oldTag) {
        h->switchTag = newTag;
    }
}

// Null is returned both for the first handle and for one that is not in the list.
CSliderHandle* CMultiXYControl::findPreviousHandle(CSliderHandle& handle) {
    CSliderHandle* previous = nullptr;
    for (CSliderHandle* h : handles) {
        if (h == &handle) {
            return previous;
        }
        previous = h;
    }
    return nullptr;
}

void CMultiXYControl::setHandleLink(int fromTag, int toTag, linkTypes type) {
    CSliderHandle* from = getHandleFromTag(fromTag);
    CSliderHandle* to = getHandleFromTag(toTag);
    if (!from || !to) {
        return;
    }
    LinkList& list = links[from];
    // Any earlier link to the same target goes first, so a pair has at most one link in each
    // direction. Two entries would move the follower twice for each step. With kNoLink this can
    // leave an empty list behind, which is why onMouseMoved also tests for empty.
    list.remove_if([to](const auto& link) { return link.first == to; });
    if (type != kNoLink) {
        list.emplace_back(to, type);
    }
    setDirty(true);
}

void CMultiXYControl::setLinkColor(CColor color) {
    linkColor = color;
    setDirty(true);
}

void CMultiXYControl::getMIDILearnRect(long tag, CRect& rect) {
    // When no handle carries the tag, rect is left as the caller passed it.
    if (CSliderHandle* h = getHandleFromTag(static_cast<int>(tag))) {
        getHandleLocation(*h, rect);
    }
}

bool CMultiXYControl::getTagsFromPoint(CPoint& where, int& horizontalTag, int& verticalTag) {
    for (CSliderHandle* h : handles) {
        if (pointInHandle(where, *h)) {
            horizontalTag = h->getHorizontalTag();
            verticalTag = h->getVerticalTag();
            return true;
        }
    }
    return false;
}

// Location, travel and drag offsets all take their frame from here, so an override that returns a
// smaller area confines the handle consistently in drawing, hit testing and dragging.
CRect CMultiXYControl::getHandleMovementBounds(CSliderHandle& handle) {
    (void)handle;
    return size;
}

long CMultiXYControl::getHandleHorizontalRange(CSliderHandle& handle) {
    // Each handle's own width, so that its value follows its own travel.
    return static_cast<long>(getHandleMovementBounds(handle).width()) - handle.getWidth();
}

long CMultiXYControl::getHandleVerticalRange(CSliderHandle& handle) {
    return static_cast<long>(getHandleMovementBounds(handle).height()) - handle.getHeight();
}

// An offset of 45 on a travel of 180 gives 0.25. The result is not clamped here: an offset of -18
// gives -0.1, and onMouseMoved brings it back to 0.
float CMultiXYControl::calculateHorizontalValue(CSliderHandle& handle, long offset) {
    const long range = getHandleHorizontalRange(handle);
    // A handle as wide as the pad cannot travel.
    return range > 0 ? static_cast<float>(offset) / static_cast<float>(range) : 0.f;
}

float CMultiXYControl::calculateVerticalValue(CSliderHandle& handle, long offset) {
    const long range = getHandleVerticalRange(handle);
    return range > 0 ? static_cast<float>(offset) / static_cast<float>(range) : 0.f;
}

// The value scales the travel, not the full width, so the handle stays inside at both ends. With
// the left edge at 100, a width of 200, a handle 20 wide and a value of 0.25, x is 100 + 180 *
// 0.25 = 145. The vertical uses the stored position, which grows downward like the coordinates, so
// it needs no inversion.
void CMultiXYControl::getHandleLocation(CSliderHandle& handle, CRect& rect) {
    const CRect b = getHandleMovementBounds(handle);
    CRect s;
    handle.getSize(s);
    // In single precision, like the values: a value made from a pixel offset then truncates
    // back to that offset, where double precision can land a pixel short.
    const float hv = handle.getHorizontalValue();
    const float vp = handle.getVerticalPosition();
    const CCoord x = static_cast<CCoord>(
        static_cast<float>(b.left) + static_cast<float>(b.right - b.left - handle.getWidth()) * hv);
    const CCoord y = static_cast<CCoord>(
        static_cast<float>(b.bottom - b.top - handle.getHeight()) * vp + static_cast<float>(b.top));
    s.offset(x, y);
    rect = s;
}

void CMultiXYControl::getHandleCenter(CSliderHandle& handle, CPoint& center) {
    CRect r;
    getHandleLocation(handle, r);
    center = CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

bool CMultiXYControl::pointInHandle(CPoint where, CSliderHandle& handle) {
    CRect r;
    getHandleLocation(handle, r);
    return where.h >= r.left && where.h <= r.right && where.v >= r.top && where.v <= r.bottom;
}

void CMultiXYControl::setHandleHorizontalValue(CSliderHandle& handle, float value) {
    handle.setHorizontalValue(value);
    setDirty(true);
}

void CMultiXYControl::setHandleVerticalValue(CSliderHandle& handle, float position) {
    handle.setVerticalValue(position);
    setDirty(true);
}

void CMultiXYControl::setHandleSwitchValue(CSliderHandle& handle, float value) {
    handle.setSwitchValue(value);
    setDirty(true);
}

// Each call must be matched by endEdit with the same handle. The order is mirrored there: the
// listener is told first here and last there, with the frame's notices for each tag in between.
void CMultiXYControl::beginEdit(CSliderHandle* handle) {
    if (listener) {
        listener->controlBeginEdit(this);
    }
    if (CFrame* f = getFrame()) {
        f->setFocusView(this);
        if (handle) {
            for (int t :
                 {handle->getHorizontalTag(), handle->getVerticalTag(), handle->getSwitchTag()}) {
                if (t >= 0) {
                    f->beginEdit(t);
                }
            }
        }
    }
}

void CMultiXYControl::endEdit(CSliderHandle* handle) {
    if (CFrame* f = getFrame()) {
        if (handle) {
            for (int t :
                 {handle->getHorizontalTag(), handle->getVerticalTag(), handle->getSwitchTag()}) {
                if (t >= 0) {
                    f->endEdit(t);
                }
            }
        }
    }
    if (listener) {
        listener->controlEndEdit(this);
    }
}

void CMultiXYControl::drawLink(CDrawContext* context, CSliderHandle& from, CSliderHandle& to,
                               linkTypes type) {
    // The test relies on the order of the enum: the drawn types are 1 to 4, while kNoLink (0) and
    // kLinkMoveHidden (5) fall outside. A new drawn type must lie within these bounds, and also be
    // given its line style below.
    if (type < kLinkMoveSolid || type > kLinkDashed) {
        return;
    }
    CPoint a, b;
    getHandleCenter(from, a);
    getHandleCenter(to, b);
    a.v -= 1;
    b.v -= 1;
    const CLineStyle previous = context->getLineStyle();
    context->setLineStyle(type == kLinkMoveDashed || type == kLinkDashed ? kLineOnOffDash
                                                                         : kLineSolid);
    context->moveTo(a);
    context->lineTo(b);
    context->setLineStyle(previous);
}

// The order sets what covers what: background, then links, then handles in list order, so handles
// hide the ends of the lines that meet at their centres. The context is shared, so the colour,
// width and mode changed for the links are saved first and restored at the end.
void CMultiXYControl::draw(CDrawContext* context) {
    if (!context) {
        setDirty(false);
        return;
    }
    if (background) {
        background->draw(context, CRect(size.left, size.top, size.left + width, size.top + height),
                         CPoint(0, 0));
    }
    const CColor frameColor = context->getFrameColor();
    const CCoord lineWidth = context->getLineWidth();
    const CDrawMode drawMode = context->getDrawMode();
    context->setDrawMode(kAntialias);
    context->setFrameColor(linkColor);
    context->setLineWidth(3);
    for (CSliderHandle* h : handles) {
        // find is used rather than the index operator, which would add an empty list to the map
        // for each handle without links.
        auto it = links.find(h);
        if (it == links.end()) {
            continue;
        }
        for (auto& [to, type] : it->second) {
            drawLink(context, *h, *to, type);
        }
    }
    for (CSliderHandle* h : handles) {
        CRect where;
        getHandleLocation(*h, where);
        h->draw(context, where);
    }
    context->setFrameColor(frameColor);
    context->setLineWidth(lineWidth);
    context->setDrawMode(drawMode);
    setDirty(false);
}

// The result also limits the dragged handle, so the group stops together and keeps its spacing.
// With followers at 0.9 and 0.5 and a delta of 0.3, the first would reach 1.2, so 0.2 comes off;
// the second scan finds 1.0 and 0.6 and returns 0.1. Followers already lie in 0 ... 1, so the
// correction brings the delta toward 0 and does not reverse it.
float CMultiXYControl::limitLinkedDelta(CSliderHandle* handle, float delta,
                                        bool horizontalAxis) const {
    auto it = links.find(handle);
    if (it == links.end() || delta == 0.f) {
        return delta;
    }
    // The vertical axis is compared in positions from the top, the same scale as the delta that
    // onMouseMoved passes in.
    const auto valueOf = [horizontalAxis](const CSliderHandle* h) {
        return horizontalAxis ? h->getHorizontalValue() : h->getVerticalPosition();
    };
    // An excess above 1 is taken off and the scan starts again; a shortfall below 0 is added
    // and the scan goes on. Each change shrinks the delta, so a clean scan comes soon; the
    // bound only guards against rounding that would keep it from coming.
    for (int scan = 0; scan < kMaxLinkScans; ++scan) {
        bool clean = true;
        for (const auto& [follower, type] : it->second) {
            if (!follows(type)) {
                continue;
            }
            const float v = valueOf(follower);
            if (v + delta > 1.f) {
                delta -= (v + delta) - 1.f;
                clean = false;
                break;
            }
            if (v + delta < 0.f) {
                delta += 0.f - (v + delta);
                clean = false;
            }
        }
        if (clean) {
            return delta;
        }
    }
    // Still not clean: clamp once per follower, which always fits.
    for (const auto& [follower, type] : it->second) {
        if (!follows(type)) {
            continue;
        }
        const float v = valueOf(follower);
        if (v + delta > 1.f) {
            delta = std::max(0.f, 1.f - v);
        } else if (v + delta < 0.f) {
            delta = std::min(0.f, -v);
        }
    }
    return delta;
}

CMouseEventResult CMultiXYControl::onMouseDown(CPoint& where, long buttons) {
    if (!(buttons & kLButton)) {
        return kMouseEventNotHandled;
    }
    CSliderHandle* found = nullptr;
    // Drawing runs forward through the list, so the search runs backward to pick the handle that
    // is seen on top where several overlap.
    for (auto it = handles.rbegin(); it != handles.rend(); ++it) {
        if (pointInHandle(where, **it)) {
            found = *it; // the topmost drawn wins
            break;
        }
    }
    if (!found) {
        return kMouseEventNotHandled;
    }
    currentHandle = found;
    found->setSwitchValue(1.f);
    if (found->getSwitchTag() >= 0) {
        sendValueChangeMessage(found->getSwitchTag(), 1.f);
    }
    setDirty(true);
    CRect location;
    getHandleLocation(*found, location);
    // The distance from the pointer to the handle's corner is kept so that the handle does not
    // jump to the pointer. With the corner at 145 and a press at 150 it is -5; moving to 168 on a
    // pad starting at 100 gives an offset of 63, and 63 / 180 = 0.35.
    grabOffset = location.getTopLeft() - where;
    storedButtons = buttons;
    lastHorizontal = found->getHorizontalValue();
    lastVertical = found->getVerticalPosition();
    beginEdit(found);
    // The move step needs the current handle, the grab offset and the last values, so all are set
    // by now. Running it at once also requests the redraw that shows the press, since the control
    // is already dirty.
    return onMouseMoved(where, buttons);
}

CMouseEventResult CMultiXYControl::onMouseMoved(CPoint& where, long buttons) {
    if (!(buttons & kLButton) || !currentHandle) {
        return kMouseEventHandled;
    }
    CSliderHandle& handle = *currentHandle;
    const CRect bounds = getHandleMovementBounds(handle);
    float newHorizontal = lastHorizontal;
    float newVertical = lastVertical;
    // With its motion bit off, an axis keeps the last value, so its delta is 0 and followers do
    // not move along it either.
    if (handle.getHandleMotionDirections() & 1u) {
        newHorizontal = calculateHorizontalValue(
            handle, static_cast<long>(grabOffset.h + where.h - bounds.left));
    }
    if (handle.getHandleMotionDirections() & 2u) {
        newVertical =
            calculateVerticalValue(handle, static_cast<long>(grabOffset.v + where.v - bounds.top));
    }
    // The pointer may leave the pad during a drag, so the raw values can lie outside 0 ... 1.
    // Clamping before the delta is taken keeps that overshoot from reaching the followers.
    newHorizontal = unitValue(newHorizontal);
    newVertical = unitValue(newVertical);

    if (newHorizontal != lastHorizontal || newVertical != lastVertical) {
        // The deltas start from the values this drag last reached, not from the handle's present
        // ones, so a value set through setValue during the drag is overwritten by the next
        // movement on that axis.
        float dh = newHorizontal - lastHorizontal;
        float dv = newVertical - lastVertical;
        // Only the direct links of the dragged handle are used. If A moves B and B moves C,
        // dragging A leaves C where it is, so links in a circle cannot loop.
        auto it = links.find(&handle);
        if (it != links.end() && !it->second.empty()) {
            // The deltas are limited before any handle moves. If the pointer asks for 0.7 from 0.4
            // but a follower has only 0.1 left, all of them move by 0.1 and the dragged handle
            // stops at 0.5. The next event asks for the remaining 0.2 again and is limited in
            // turn.
            dh = limitLinkedDelta(&handle, dh, true);
            dv = limitLinkedDelta(&handle, dv, false);
            // Every follower horizontally, then every follower vertically.
            if (dh != 0.f) {
                for (const auto& [follower, type] : it->second) {
                    if (!follows(type)) {
                        continue;
                    }
                    follower->setHorizontalValue(follower->getHorizontalValue() + dh);
                    // The flag governs only the message. The follower has moved either way, and
                    // getValue reports its new place.
                    if (sendLinked && follower->getHorizontalTag() >= 0) {
                        sendValueChangeMessage(follower->getHorizontalTag(),
                                               follower->getHorizontalValue());
                    }
                }
            }
            if (dv != 0.f) {
                for (const auto& [follower, type] : it->second) {
                    if (!follows(type)) {
                        continue;
                    }
                    follower->setVerticalValue(follower->getVerticalPosition() + dv);
                    if (sendLinked && follower->getVerticalTag() >= 0) {
                        // Handles store the position from the top, while listeners receive the
                        // vertical value, which is 1 at the top, hence the inversion.
                        sendValueChangeMessage(follower->getVerticalTag(),
                                               1.f - follower->getVerticalPosition());
                    }
                }
            }
        }
        if (dh != 0.f) {
            handle.setHorizontalValue(lastHorizontal + dh);
            // The value is read back after the handle has clamped it, so the next delta starts
            // from what is really stored and rounding does not build up over a long drag.
            lastHorizontal = handle.getHorizontalValue();
            if (handle.getHorizontalTag() >= 0) {
                sendValueChangeMessage(handle.getHorizontalTag(), lastHorizontal);
            }
            setDirty(true);
        }
        if (dv != 0.f) {
            handle.setVerticalValue(lastVertical + dv);
            lastVertical = handle.getVerticalPosition();
            if (handle.getVerticalTag() >= 0) {
                sendValueChangeMessage(handle.getVerticalTag(), 1.f - lastVertical);
            }
            setDirty(true);
        }
    }
    // The flag may have been set by the press or by setValue as well as by this movement, so a
    // redraw can be requested even when the pointer changed nothing.
    if (isDirty()) {
        invalid();
    }
    return kMouseEventHandled;
}

CMouseEventResult CMultiXYControl::onMouseUp(CPoint& where, long buttons) {
    (void)where;
    (void)buttons;
    // Without a held handle there was no beginEdit, so endEdit is skipped and the two stay paired.
    if (currentHandle) {
        // The switch may already have been set to 0 through setValue while the handle was held;
        // then no second release is sent.
        if (currentHandle->getSwitchValue() > 0.f) {
            currentHandle->setSwitchValue(0.f);
            if (currentHandle->getSwitchTag() >= 0) {
                sendValueChangeMessage(currentHandle->getSwitchTag(), 0.f);
            }
            setDirty(true);
        }
        endEdit(currentHandle);
    }
    // This comes after endEdit, which still needs the handle's tags. From here on onMouseMoved
    // ignores movement until the next press on a handle.
    currentHandle = nullptr;
    return kMouseEventHandled;
}

bool CMultiXYControl::isTypeOf(const char* className) const {
    if (className && std::strcmp(className, "CMultiXYControl") == 0) {
        return true;
    }
    return CHVControl::isTypeOf(className);
}

// ---------------------------------------------------------------------------------------------

using CVSliderHandle = CVMultiXYControl::CVSliderHandle;

// Without a bitmap the handle has no extent of its own, so one of the size setters must run before
// it can be seen or easily grabbed.
CVSliderHandle::CVSliderHandle(int hTag, int vTag, int sTag)
    : CSliderHandle(hTag, vTag, sTag, nullptr) {}

void CVSliderHandle::draw(CDrawContext* context, CRect& where) {
    if (!context) {
        return;
    }
    // The context is shared with the pad and the other handles, so whatever is changed here is put
    // back before returning.
    const CCoord savedWidth = context->getLineWidth();
    const CColor savedFrame = context->getFrameColor();
    const CColor savedFill = context->getFillColor();
    context->setFillColor(fillColor);
    context->setFrameColor(outlineColor);
    context->setLineWidth(lineWidth);
    context->drawEllipse(where, kDrawStroked);
    context->setLineWidth(savedWidth);
    context->setFrameColor(savedFrame);
    context->setFillColor(savedFill);
}

// Both bitmaps are passed as null, which keeps the base from making a bitmap handle. The vector
// handle made here is therefore the first in the list.
CVMultiXYControl::CVMultiXYControl(const CRect& size, CHVControlListener* listener,
                                   int horizontalTag, int verticalTag, int switchTag)
    : CMultiXYControl(size, listener, horizontalTag, verticalTag, switchTag, nullptr, nullptr) {
    // A pad 205 wide gives 20.5, cut to a side of 20 and a horizontal travel of 185. Below a width
    // of 10 the side becomes 0.
    const long side = static_cast<long>(0.1 * static_cast<double>(width));
    CVSliderHandle* first = new CVSliderHandle(horizontalTag, verticalTag, switchTag);
    first->setHandleDiameter(side);
    handles.push_back(first);
    horizontalRange = width - side;
    verticalRange = height - side;
}

// The search goes on past a bitmap handle with the same tag until a vector handle matches. Base
// methods such as setValue, setHandleLink and reassignHandleTag call this override, so on this
// control they act on vector handles.
CVSliderHandle* CVMultiXYControl::getHandleFromTag(int tag) {
    if (tag < 0) {
        return nullptr;
    }
    for (CSliderHandle* h : handles) {
        if (h->hasTag(tag)) {
            if (auto* v = dynamic_cast<CVSliderHandle*>(h)) {
                return v;
            }
        }
    }
    return nullptr;
}

// The control owns the returned handle, so the caller sizes and colours it but must not delete it.
// Until it is sized, its travel is the full width and height of the pad.
CVSliderHandle* CVMultiXYControl::addHandle(int horizontalTag, int verticalTag, int switchTag) {
    CVSliderHandle* h = new CVSliderHandle(horizontalTag, verticalTag, switchTag);
    handles.push_back(h);
    return h;
}

bool CVMultiXYControl::isTypeOf(const char* className) const {
    if (className && std::strcmp(className, "CVMultiXYControl") == 0) {
        return true;
    }
    return CMultiXYControl::isTypeOf(className);
}
