// SPDX-License-Identifier: MIT
// A pad with handles that move in two dimensions, each reporting its values under its own tags.
#pragma once

#include "controls/chvcontrol.h"

#include <atomic>
#include <list>
#include <map>
#include <set>
#include <utility>

// Each handle carries a horizontal value (0 left, 1 right), a vertical value (1 at the top, 0
// at the bottom) and a switch value (1 while held), under three tags; a negative tag stands
// for none. Handles may be linked so that moving one moves others by the same amount, never
// pushing a follower out of 0 ... 1.
//
// Values reach the handles from any thread through setValue(tag, value): each is an atomic
// float, and marking the control dirty is atomic too; drawing happens on the UI thread at
// idle. The handles and links are set up before the control is shown and not changed after.
class CMultiXYControl : public CHVControl {
public:
    enum linkTypes {
        kNoLink = 0,         // setting it removes a link
        kLinkMoveSolid = 1,  // follows, drawn solid
        kLinkMoveDashed = 2, // follows, drawn dashed
        kLinkSolid = 3,      // does not follow, drawn solid
        kLinkDashed = 4,     // does not follow, drawn dashed
        kLinkMoveHidden = 5, // follows, not drawn
    };

    class CSliderHandle {
    public:
        // The handle's size is the bitmap's, or empty without one; it takes a reference.
        CSliderHandle(int horizontalTag, int verticalTag, int switchTag, CBitmap* bitmap);
        virtual ~CSliderHandle();
        CSliderHandle(const CSliderHandle& other);
        CSliderHandle& operator=(const CSliderHandle&) = delete;
        virtual CSliderHandle* clone() const { return new CSliderHandle(*this); }

        // Draws the bitmap into where from its top-left corner.
        virtual void draw(CDrawContext* context, CRect& where);
        // Values are kept inside 0 ... 1; NaN counts as 0.
        virtual void setHorizontalValue(float value);
        // Stores the position from the top (1 - the vertical value).
        virtual void setVerticalValue(float position);
        virtual void setSwitchValue(float value);
        // Horizontal tag first, then vertical (stored as 1 - value), then switch; whether the
        // stored value changed.
        virtual bool setValue(float value, int tag);
        // The value for tag (vertical as 1 - position); 0 for a foreign tag.
        virtual float getValue(int tag) const;
        virtual void getSize(CRect& rect) const { rect = size; }
        virtual long getWidth() const { return static_cast<long>(size.width()); }
        virtual long getHeight() const { return static_cast<long>(size.height()); }
        // Bit 0 horizontal, bit 1 vertical.
        virtual void setHandleMotionDirections(unsigned directions) { motion = directions; }

        float getHorizontalValue() const { return horizontal.load(std::memory_order_relaxed); }
        float getVerticalPosition() const { return vertical.load(std::memory_order_relaxed); }
        float getSwitchValue() const { return switchValue.load(std::memory_order_relaxed); }
        int getHorizontalTag() const { return horizontalTag; }
        int getVerticalTag() const { return verticalTag; }
        int getSwitchTag() const { return switchTag; }
        bool hasTag(int tag) const {
            return tag == horizontalTag || tag == verticalTag || tag == switchTag;
        }
        unsigned getHandleMotionDirections() const { return motion; }
        CBitmap* getBitmap() const { return bitmap; }

    protected:
        friend class CMultiXYControl;
        std::atomic<float> horizontal{0.f};
        std::atomic<float> vertical{0.f};
        std::atomic<float> switchValue{0.f};
        int horizontalTag;
        int verticalTag;
        int switchTag;
        CBitmap* bitmap;
        unsigned motion = 3;
        CRect size;
    };

    // With a handle bitmap the first handle carries the three tags; without one there is no
    // first handle. The kit's tag is the horizontal tag + 500.
    CMultiXYControl(const CRect& size, CHVControlListener* listener, int horizontalTag,
                    int verticalTag, int switchTag, CBitmap* background, CBitmap* handleBitmap);
    CMultiXYControl(const CMultiXYControl& other);
    ~CMultiXYControl() override;

    using CHVControl::getValue;
    using CHVControl::setValue;
    void setValue(int tag, float value) override;
    float getValue(int tag) const override;
    bool hasTag(int tag) const override;
    std::set<int> getTagSet() const override;

    void draw(CDrawContext* context) override;
    CMouseEventResult onMouseDown(CPoint& where, long buttons) override;
    CMouseEventResult onMouseUp(CPoint& where, long buttons) override;
    CMouseEventResult onMouseMoved(CPoint& where, long buttons) override;
    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CMultiXYControl(*this); }

    using CControl::beginEdit;
    using CControl::endEdit;
    virtual void beginEdit(CSliderHandle* handle);
    virtual void endEdit(CSliderHandle* handle);
    virtual bool getTagsFromPoint(CPoint& where, int& horizontalTag, int& verticalTag);
    // Appends a handle with this bitmap, or the first handle's when none is given.
    virtual CSliderHandle* addHandle(int horizontalTag, int verticalTag, int switchTag,
                                     CBitmap* bitmap);
    virtual void reassignHandleTag(int oldTag, int newTag);
    virtual CSliderHandle* findPreviousHandle(CSliderHandle& handle);
    // When set, the listener also hears the values of handles moved through links.
    virtual void sendLinkedHandleChanges(bool state) { sendLinked = state; }
    // Directed: moving the handle of fromTag moves the one of toTag. kNoLink removes it.
    virtual void setHandleLink(int fromTag, int toTag, linkTypes type);
    virtual void setLinkColor(CColor color);
    virtual void getMIDILearnRect(long tag, CRect& rect);
    virtual void getHandleLocation(CSliderHandle& handle, CRect& rect);
    virtual void getHandleCenter(CSliderHandle& handle, CPoint& center);
    virtual CRect getHandleMovementBounds(CSliderHandle& handle);
    // How far the handle's top-left corner can travel.
    virtual long getHandleHorizontalRange(CSliderHandle& handle);
    virtual long getHandleVerticalRange(CSliderHandle& handle);
    virtual float calculateHorizontalValue(CSliderHandle& handle, long offset);
    virtual float calculateVerticalValue(CSliderHandle& handle, long offset);
    virtual void setHandleHorizontalValue(CSliderHandle& handle, float value);
    virtual void setHandleVerticalValue(CSliderHandle& handle, float position);
    virtual void setHandleSwitchValue(CSliderHandle& handle, float value);
    virtual void drawLink(CDrawContext* context, CSliderHandle& from, CSliderHandle& to,
                          linkTypes type);
    // Inside the handle's location, all four edges included.
    virtual bool pointInHandle(CPoint where, CSliderHandle& handle);
    // The first handle in list order carrying tag as any of its tags.
    virtual CSliderHandle* getHandleFromTag(int tag);

    const std::list<CSliderHandle*>& getHandles() const { return handles; }
    CSliderHandle* getCurrentHandle() const { return currentHandle; }
    CColor getLinkColor() const { return linkColor; }
    long getHorizontalRange() const { return horizontalRange; }
    long getVerticalRange() const { return verticalRange; }

protected:
    using LinkList = std::list<std::pair<CSliderHandle*, linkTypes>>;
    static bool follows(linkTypes type) { return type != kLinkSolid && type != kLinkDashed; }
    static constexpr int kMaxLinkScans = 64;
    // Shrinks delta toward 0 until every follower of handle fits in 0 ... 1 after moving by it.
    float limitLinkedDelta(CSliderHandle* handle, float delta, bool horizontalAxis) const;

    long width;
    long height;
    long horizontalRange;
    long verticalRange;
    CPoint grabOffset;
    CColor linkColor = kWhiteCColor;
    CSliderHandle* currentHandle = nullptr;
    float lastHorizontal = 0.f;
    float lastVertical = 0.f;
    long storedButtons = 0;
    std::list<CSliderHandle*> handles;
    bool sendLinked = false;
    std::map<CSliderHandle*, LinkList> links;
};

// The variant whose handles are outlined circles.
class CVMultiXYControl : public CMultiXYControl {
public:
    class CVSliderHandle : public CSliderHandle {
    public:
        CVSliderHandle(int horizontalTag, int verticalTag, int switchTag);
        CVSliderHandle(const CVSliderHandle& other) = default;
        CSliderHandle* clone() const override { return new CVSliderHandle(*this); }

        // The outline of an ellipse in where, in the outline colour.
        void draw(CDrawContext* context, CRect& where) override;
        virtual void setHandleWidth(long w) { size.right = size.left + w; }
        virtual void setHandleHeight(long h) { size.bottom = size.top + h; }
        virtual void setHandleDiameter(long d) {
            setHandleWidth(d);
            setHandleHeight(d);
        }
        virtual void setHandleFillColor(CColor c) { fillColor = c; }
        virtual void setHandleOutlineColor(CColor c) { outlineColor = c; }
        virtual void setHandleClickedFillColor(CColor c) { clickedFillColor = c; }

        CColor getHandleFillColor() const { return fillColor; }
        CColor getHandleOutlineColor() const { return outlineColor; }
        CColor getHandleClickedFillColor() const { return clickedFillColor; }
        long getLineWidth() const { return lineWidth; }

    protected:
        long lineWidth = 2;
        CColor fillColor = kWhiteCColor;
        CColor outlineColor = kWhiteCColor;
        CColor clickedFillColor = kWhiteCColor;
    };

    // One vector handle with the three tags, a square of side truncate(0.1 * width).
    CVMultiXYControl(const CRect& size, CHVControlListener* listener, int horizontalTag,
                     int verticalTag, int switchTag);
    CVMultiXYControl(const CVMultiXYControl& other) = default;

    bool isTypeOf(const char* className) const override;
    CView* newCopy() const override { return new CVMultiXYControl(*this); }

    // Only vector handles are found.
    CVSliderHandle* getHandleFromTag(int tag) override;
    using CMultiXYControl::addHandle;
    // Appends a vector handle of size 0, for the caller to set up.
    virtual CVSliderHandle* addHandle(int horizontalTag, int verticalTag, int switchTag);
};
