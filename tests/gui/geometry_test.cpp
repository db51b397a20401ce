// SPDX-License-Identifier: MIT
#include "platform/gui/vstgui.h"

#include <gtest/gtest.h>

namespace {

// Pins down the rects, colours and reference counts that views are built on. Rects are half-open:
// left and top belong to them, right and bottom do not, so neighbours sharing an edge have no
// point in common. Rect operations are tried on copies, which keeps the source intact for the next
// check. Objects start with one reference, and a bitmap lives as long as a view, a copy of it or
// the creator still holds one.
TEST(CRectTest, PointInsideIncludesLeftTopAndExcludesRightBottom) {
    const CRect r(10, 20, 30, 40);
    struct Case {
        CPoint p;
        bool inside;
    };
    const Case cases[] = {
        {{10, 20}, true},  {{29, 39}, true},  {{30, 20}, false},
        {{10, 40}, false}, {{9, 25}, false},  {{15, 19}, false},
        {{29, 40}, false}, {{30, 39}, false}, {{20, 30}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(r.pointInside(c.p), c.inside) << c.p.h << "," << c.p.v;
    }
    // With left equal to right, no x satisfies 5 <= x < 5.
    EXPECT_FALSE(CRect(5, 5, 5, 9).pointInside(CPoint(5, 6))) << "an empty rect holds nothing";
}

TEST(CRectTest, Arithmetic) {
    CRect r(10, 20, 30, 60);
    EXPECT_EQ(r.width(), 20);
    EXPECT_EQ(r.height(), 40);
    EXPECT_EQ(CRect(r).offset(5, -5), CRect(15, 15, 35, 55));
    // Inset moves both opposite edges, so the width shrinks by 4 to 16 and the height by 6 to 34.
    EXPECT_EQ(CRect(r).inset(2, 3), CRect(12, 23, 28, 57));
    EXPECT_EQ(CRect(r).moveTo(0, 0), CRect(0, 0, 20, 40));
    EXPECT_EQ(r.getCenter(), CPoint(20, 40));

    struct Case {
        CRect a, b;
        bool overlap;
        CRect bound, unite;
    };
    // bound takes the larger left and top and the smaller right and bottom. For rects that lie
    // apart this would give 20..10, so right and bottom are pulled up to left and top, leaving an
    // empty rect at (20, 20).
    const Case cases[] = {
        {{0, 0, 10, 10}, {5, 5, 15, 15}, true, {5, 5, 10, 10}, {0, 0, 15, 15}},
        // Touching edges do not overlap: right and bottom are exclusive.
        {{0, 0, 10, 10}, {10, 0, 20, 10}, false, {10, 0, 10, 10}, {0, 0, 20, 10}},
        {{0, 0, 10, 10}, {2, 2, 4, 4}, true, {2, 2, 4, 4}, {0, 0, 10, 10}},
        {{0, 0, 10, 10}, {20, 20, 30, 30}, false, {20, 20, 20, 20}, {0, 0, 30, 30}},
        // Uniting with an empty rect adds nothing.
        {{0, 0, 10, 10}, {50, 50, 50, 50}, false, {50, 50, 50, 50}, {0, 0, 10, 10}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.a.rectOverlap(c.b), c.overlap);
        // Overlap must not depend on which rect is asked.
        EXPECT_EQ(c.b.rectOverlap(c.a), c.overlap);
        EXPECT_EQ(CRect(c.a).bound(c.b), c.bound);
        EXPECT_TRUE(CRect(c.a).bound(c.b).isEmpty() == !c.overlap);
        EXPECT_EQ(CRect(c.a).unite(c.b), c.unite);
    }
}

TEST(CRectTest, CoordinatesAreSixtyFourBit) {
    // The cast comes before the shift because shifting a 32-bit int by 40 is undefined. The result
    // does not fit in 32 bits.
    const CCoord big = CCoord(1) << 40;
    CRect r(big, big, big + 10, big + 10);
    EXPECT_TRUE(r.pointInside(CPoint(big + 5, big + 5)));
    EXPECT_EQ(r.width(), 10);
}

TEST(CColorTest, NamedColours) {
    EXPECT_EQ(kWhiteCColor, (CColor{255, 255, 255, 255}));
    EXPECT_EQ(kBlackCColor, (CColor{0, 0, 0, 255}));
    EXPECT_EQ(kTransparentCColor.alpha, 0);
    EXPECT_NE(kWhiteCColor, kTransparentCColor);
}

// Reports its destruction through an outside counter, since the object cannot be asked once it is
// gone. The counter must outlive it and must not be null.
class Counted : public CBaseObject {
public:
    explicit Counted(int* d) : deleted(d) {}
    ~Counted() override { ++*deleted; }
    int* deleted;
};

TEST(CBaseObjectTest, CountStartsAtOneAndLastForgetDeletes) {
    int deleted = 0;
    auto* o = new Counted(&deleted);
    EXPECT_EQ(o->getNbReference(), 1);
    o->remember();
    o->remember();
    EXPECT_EQ(o->getNbReference(), 3);
    o->forget();
    o->forget();
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(o->getNbReference(), 1);
    o->forget();
    EXPECT_EQ(deleted, 1);
}

TEST(CViewTest, BackgroundIsReferencedByTheViewAndItsCopies) {
    auto* bitmap = new CBitmap(4, 4);
    auto* view = new CView(CRect(0, 0, 4, 4));
    view->setBackground(bitmap);
    EXPECT_EQ(bitmap->getNbReference(), 2);
    // The bitmap is now held by the test, the view and the copy. Sharing it without a reference of
    // its own would leave the copy with a dangling pointer once the others let go.
    CView* copy = view->newCopy();
    EXPECT_EQ(copy->getNbReference(), 1) << "a copy has its own count";
    EXPECT_EQ(bitmap->getNbReference(), 3);
    EXPECT_EQ(copy->getBackground(), bitmap);
    view->setBackground(nullptr);
    EXPECT_EQ(bitmap->getNbReference(), 2);
    copy->forget();
    view->forget();
    EXPECT_EQ(bitmap->getNbReference(), 1);
    bitmap->forget();
}

TEST(CViewTest, TypeNames) {
    CView view(CRect(0, 0, 1, 1));
    COnOffButton button(CRect(0, 0, 1, 1), nullptr, 0, nullptr);
    EXPECT_TRUE(view.isTypeOf("CView"));
    EXPECT_FALSE(view.isTypeOf("CControl"));
    // A null name matches no type. A button answers to its own name and its base classes, but not
    // to a sibling's.
    EXPECT_FALSE(view.isTypeOf(nullptr));
    EXPECT_TRUE(button.isTypeOf("COnOffButton"));
    EXPECT_TRUE(button.isTypeOf("CControl"));
    EXPECT_TRUE(button.isTypeOf("CView"));
    EXPECT_FALSE(button.isTypeOf("CMovieButton"));
}

} // namespace
