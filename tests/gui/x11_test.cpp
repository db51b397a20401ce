// SPDX-License-Identifier: MIT
// The frame as a child window of a parent the test makes, on an Xvfb server the test starts.
// gtest before Xlib, whose None macro collides with a gtest name.
#include <gtest/gtest.h>

#include "tests/support/xvfb_server.h"

#include "platform/gui/vstgui.h"
#include "tests/gui/gui_test_support.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// One server for the whole suite. It stays null when the server could not start, and SetUp then
// skips each test.
XvfbServer* gServer = nullptr;

// Plays both the host and the user around a frame. The test's own connection, dpy, makes the
// parent window, injects mouse and key input through XTest and reads windows back, while the frame
// is handed just the parent's window id. Input sent on dpy therefore reaches the frame through the
// server, and shows up once pump() has let the frame idle.
class X11Fixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gServer = new XvfbServer;
        if (!gServer->start()) {
            delete gServer;
            gServer = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete gServer;
        gServer = nullptr;
    }
    void SetUp() override {
        if (!gServer) {
            GTEST_SKIP() << "no Xvfb";
        }
        // Set for each test, since ServerGoneIsSurvived points DISPLAY at another server.
        // XOpenDisplay(nullptr) below reads it.
        setenv("DISPLAY", gServer->display.c_str(), 1);
        dpy = XOpenDisplay(nullptr);
        ASSERT_NE(dpy, nullptr);
        root = DefaultRootWindow(dpy);
        parent = XCreateSimpleWindow(dpy, root, 30, 40, 400, 300, 0, 0, 0x202020);
        // Selected before the map request: otherwise the MapNotify would not be sent here and the
        // loop below would block in XNextEvent.
        XSelectInput(dpy, parent, StructureNotifyMask);
        XMapWindow(dpy, parent);
        XEvent e;
        do {
            XNextEvent(dpy, &e);
        } while (e.type != MapNotify);
    }
    void TearDown() override {
        // Covers a test that stopped early at an ASSERT. Tests that release the frame themselves
        // set it to null, so that it is not released twice.
        if (frame) {
            frame->forget();
        }
        frame = nullptr;
        // TearDown runs after a skipped SetUp too, where dpy is still null. Closing the connection
        // also destroys the parent window, which is why the frame goes first.
        if (dpy) {
            XCloseDisplay(dpy);
        }
    }

    // Opens a 300 by 200 frame inside the 400 by 300 parent and waits until the window is
    // viewable, as a window that is not yet on screen gets no pointer input. Views are added by
    // the test afterwards.
    void openFrame() {
        frame = new CFrame(CRect(0, 0, 300, 200), reinterpret_cast<void*>(parent), &editor);
        ASSERT_TRUE(frame->isWindowOpen());
        ASSERT_TRUE(pump([this] {
            XWindowAttributes wa;
            return XGetWindowAttributes(dpy, frame->getWindow(), &wa) && wa.map_state == IsViewable;
        }));
        Window child;
        // Asks for the frame's top left corner in root coordinates, which moveTo() adds to its
        // arguments.
        XTranslateCoordinates(dpy, frame->getWindow(), root, 0, 0, &originX, &originY, &child);
    }
    // Runs the frame's idle until done() holds (a generous limit, for loaded machines).
    bool pump(const std::function<bool()>& done) {
        // 2000 tries with 5 ms of sleep each give up after at least 10 seconds.
        for (int i = 0; i < 2000; ++i) {
            // Returns once the server has handled all that was sent on dpy, so injected input is
            // on its way before the frame polls.
            XSync(dpy, False);
            // With no frame, pump() just waits for done().
            if (frame) {
                frame->idle();
            }
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
    // Takes frame coordinates, while XTest wants root ones: with an origin of 30,40, moveTo(20,
    // 25) puts the pointer at 50,65. Screen -1 means the one the pointer is on.
    void moveTo(int x, int y) {
        XTestFakeMotionEvent(dpy, -1, originX + x, originY + y, CurrentTime);
        XSync(dpy, False);
    }
    // Acts wherever the pointer is, so moveTo() comes first. The tests use 1 for the left button
    // and 3 for the right.
    void button(unsigned b, bool down) {
        XTestFakeButtonEvent(dpy, b, down, CurrentTime);
        XSync(dpy, False);
    }
    void key(KeySym sym, bool down) {
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        // XKeysymToKeycode gives 0 when no key of the server's keyboard carries the symbol.
        ASSERT_NE(code, 0);
        XTestFakeKeyEvent(dpy, code, down, CurrentTime);
        XSync(dpy, False);
    }
    // The kinds the tests look for are 'd' for a press, 'u' for a release and 'm' for a move.
    static bool has(const RecordingView* v, char kind) {
        for (const auto& e : v->events) {
            if (e.kind == kind) {
                return true;
            }
        }
        return false;
    }

    Display* dpy = nullptr;
    Window root = 0, parent = 0;
    int originX = 0, originY = 0;
    // Frames are given its address, so it lives in the fixture and outlasts the release in
    // TearDown.
    RecordingEditor editor;
    CFrame* frame = nullptr;
};

TEST_F(X11Fixture, ClicksAndDragsReachTheViewUnderThePointer) {
    openFrame();
    auto* a = new RecordingView(CRect(10, 10, 110, 60), kRedCColor);
    auto* b = new RecordingView(CRect(150, 10, 250, 60), kBlueCColor);
    frame->addView(a);
    frame->addView(b);

    moveTo(20, 25);
    button(1, true);
    moveTo(160, 30); // drag over the other view
    button(1, false);
    // The release is the last input sent, so once it is recorded the press and the drag before it
    // have been handled too.
    ASSERT_TRUE(pump([&] { return has(a, 'u'); }));
    ASSERT_GE(a->events.size(), 3u);
    size_t i = 0;
    // The check above does not bound this loop by itself; it stops at the press or, failing that,
    // at the release that pump() has already seen.
    while (a->events[i].kind == 'm') {
        ++i; // hover moves before the press
    }
    EXPECT_EQ(a->events[i].kind, 'd');
    // Positions are relative to the frame, not the view: the view starts at 10,10, yet a press at
    // 20,25 is reported as 20,25.
    EXPECT_EQ(a->events[i].where, CPoint(20, 25));
    EXPECT_EQ(a->events[i].buttons, kLButton);
    bool draggedOverB = false;
    for (const auto& e : a->events) {
        draggedOverB |= e.kind == 'm' && e.where == CPoint(160, 30) && (e.buttons & kLButton);
    }
    EXPECT_TRUE(draggedOverB) << "the drag stays with the view that took the press";
    EXPECT_FALSE(has(b, 'd'));
    EXPECT_FALSE(has(b, 'u'));

    // Without this the wait below would be met at once by the left press recorded earlier.
    a->events.clear();
    moveTo(30, 30);
    button(3, true);
    button(3, false);
    ASSERT_TRUE(pump([&] { return has(a, 'd'); }));
    for (const auto& e : a->events) {
        if (e.kind == 'd') {
            EXPECT_EQ(e.buttons, kRButton);
        }
    }
}

TEST_F(X11Fixture, ModifierClicksCarryTheirMasks) {
    openFrame();
    RecordingListener listener;
    auto* c = new CControl(CRect(10, 100, 110, 150), &listener, 9);
    frame->addView(c);
    // The keys held down during a left click, and the mask the listener must then receive.
    struct Case {
        std::vector<KeySym> keys;
        long mask;
    };
    const Case cases[] = {
        {{XK_Shift_L, XK_Control_L}, kLButton | kShift | kControl},
        {{XK_Shift_L}, kLButton | kShift},
        {{XK_Control_L}, kLButton | kControl},
        {{XK_Alt_L}, kLButton | kAlt},
        {{XK_Super_L}, kLButton | kApple},
    };
    for (const Case& k : cases) {
        // Emptied for each case, as the wait looks for any entry and the check reads the first.
        listener.modifierClicks.clear();
        moveTo(50, 120);
        for (KeySym s : k.keys) {
            key(s, true);
        }
        button(1, true);
        button(1, false);
        // The keys are up again before pump() lets the frame read anything, so the mask has to
        // come from what the queued events carry, not from the keyboard's state at that time.
        for (KeySym s : k.keys) {
            key(s, false);
        }
        ASSERT_TRUE(pump([&] { return !listener.modifierClicks.empty(); })) << k.mask;
        EXPECT_EQ(listener.modifierClicks[0], k.mask);
    }
}

TEST_F(X11Fixture, WindowShowsTheBackBuffer) {
    openFrame();
    // Built from the embedded images: background, a slider, a switch and the about image.
    auto* background = new CBitmap(10000L);
    frame->setBackground(background);
    // Drops the test's own reference once the bitmap is handed over; the images below are treated
    // the same way.
    background->forget();
    frame->addView(new RecordingView(CRect(10, 60, 60, 90), kRedCColor));
    frame->addView(new RecordingView(CRect(70, 60, 120, 90), kBlueCColor));
    auto* handle = new CBitmap(10001L);
    auto* slider = new CHorizontalSlider(CRect(15, 114, 107, 128), nullptr, 2, CPoint(0, 0), 92,
                                         handle, nullptr);
    handle->forget();
    slider->setValue(0.7f);
    frame->addView(slider);
    auto* switchImage = new CBitmap(10009L);
    auto* mix =
        new CHorizontalSwitch(CRect(150, 114, 225, 127), nullptr, 23, 3, 13, 3, switchImage);
    switchImage->forget();
    mix->setValue(0.5f);
    frame->addView(mix);
    auto* image = new CBitmap(10010L);
    auto* splash =
        new CSplashScreen(CRect(0, 0, 300, 45), nullptr, 41, image, CRect(140, 20, 413, 293));
    image->forget();
    frame->addView(splash);

    // Open the about image with a click on the band, as a user would.
    moveTo(5, 5);
    button(1, true);
    button(1, false);
    // The about image must be open before the window is captured, since three of the points
    // compared below lie inside its rectangle.
    ASSERT_TRUE(pump([&] { return splash->isSplashed(); }));

    XImage* shot = nullptr;
    // Reads through shot at the time of the call, so it follows each new capture. The mask keeps
    // the 24 colour bits.
    auto pixel = [&](int x, int y) { return XGetPixel(shot, x, y) & 0xffffff; };
    // Packs the frame's own pixel the way the window's pixels are read: red 255 alone becomes
    // 0xff0000.
    auto expected = [&](int x, int y) {
        const CColor c = frame->getPixel(x, y);
        return (static_cast<unsigned long>(c.red) << 16) | (c.green << 8) | c.blue;
    };
    // Captures the window again on each try, freeing the capture before, until the red and the
    // blue view both show. The last capture is kept for the comparison and the PNG.
    ASSERT_TRUE(pump([&] {
        if (shot)
            XDestroyImage(shot);
        shot = XGetImage(dpy, frame->getWindow(), 0, 0, 300, 200, AllPlanes, ZPixmap);
        return shot && pixel(30, 70) == 0xff0000 && pixel(90, 70) == 0x0000ff;
    }));
    // The window holds exactly what the frame drew.
    for (const CPoint& p :
         {CPoint(2, 150), CPoint(60, 120), CPoint(180, 120), CPoint(200, 100), CPoint(299, 199)}) {
        // 2,150 is plain background and 60,120 is on the slider. 180,120, 200,100 and 299,199 fall
        // in the about image's rectangle, 140,20 to 413,293, which also covers the switch.
        EXPECT_EQ(pixel(static_cast<int>(p.h), static_cast<int>(p.v)),
                  expected(static_cast<int>(p.h), static_cast<int>(p.v)))
            << p.h << "," << p.v;
    }

    // Kept as an artefact to look at.
    cairo_surface_t* png = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 300, 200);
    unsigned char* data = cairo_image_surface_get_data(png);
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 300; ++x) {
            // The stride counts bytes, so it is added to the byte pointer before the cast; x then
            // steps over 4-byte pixels.
            reinterpret_cast<uint32_t*>(data + y * cairo_image_surface_get_stride(png))[x] =
                static_cast<uint32_t>(pixel(x, y));
        }
    }
    // Cairo must be told that the pixels were changed behind its back before it uses the surface
    // again.
    cairo_surface_mark_dirty(png);
    EXPECT_EQ(cairo_surface_write_to_png(png, "gui_x11_screenshot.png"), CAIRO_STATUS_SUCCESS);
    cairo_surface_destroy(png);
    XDestroyImage(shot);
}

// Frames made on one thread share its connection: each still gets only its own events, even
// those the other's poll read first, and keeps working when the other closes.
TEST_F(X11Fixture, TwoFramesOnOneThreadEachGetTheirOwnClicks) {
    openFrame();
    auto* a = new RecordingView(CRect(0, 0, 300, 200), kRedCColor);
    frame->addView(a);
    // The first parent spans x from 30 to 430, so at 500 the second does not overlap it and a
    // click can land in one frame alone.
    const Window parent2 = XCreateSimpleWindow(dpy, root, 500, 40, 400, 300, 0, 0, 0x202020);
    XMapWindow(dpy, parent2);
    XSync(dpy, False);
    CFrame* second = new CFrame(CRect(0, 0, 300, 200), reinterpret_cast<void*>(parent2), &editor);
    ASSERT_TRUE(second->isWindowOpen());
    auto* b = new RecordingView(CRect(0, 0, 300, 200), kBlueCColor);
    second->addView(b);
    // Like pump(), but with both frames idling on each try.
    auto idleBoth = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 2000; ++i) {
            XSync(dpy, False);
            frame->idle(); // reads the other's events first
            second->idle();
            if (done()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    // moveTo() adds the first frame's origin, so the second's is looked up here and the motion
    // sent directly. The XSync in button() sends it off.
    auto clickSecond = [&] {
        Window child;
        int x = 0, y = 0;
        XTranslateCoordinates(dpy, second->getWindow(), root, 0, 0, &x, &y, &child);
        XTestFakeMotionEvent(dpy, -1, x + 40, y + 30, CurrentTime);
        button(1, true);
        button(1, false);
    };
    ASSERT_TRUE(idleBoth([&] {
        XWindowAttributes wa;
        return XGetWindowAttributes(dpy, second->getWindow(), &wa) && wa.map_state == IsViewable;
    }));
    clickSecond();
    ASSERT_TRUE(idleBoth([&] { return has(b, 'u'); }));
    EXPECT_FALSE(has(a, 'd')) << "the first frame never sees the second's press";
    XImage* shot = nullptr;
    ASSERT_TRUE(idleBoth([&] {
        if (shot) {
            XDestroyImage(shot);
        }
        // One pixel is enough: the blue view fills the second frame.
        shot = XGetImage(dpy, second->getWindow(), 10, 10, 1, 1, AllPlanes, ZPixmap);
        return shot && (XGetPixel(shot, 0, 0) & 0xffffff) == 0x0000ff;
    })) << "the second window shows its own pixels";
    XDestroyImage(shot);

    frame->forget();
    frame = nullptr;
    // The release awaited below must come from the new click, not from the one before.
    b->events.clear();
    clickSecond();
    // idleBoth() would call the first frame, which is gone, so this loop idles the second alone.
    for (int i = 0; i < 2000 && !has(b, 'u'); ++i) {
        XSync(dpy, False);
        second->idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_TRUE(has(b, 'u')) << "the connection stays with the frame left";
    second->forget();
    XDestroyWindow(dpy, parent2);
}

// An error that one window's requests meet later (its parent gone) is not taken for an error of
// the next window opened on the shared connection.
TEST_F(X11Fixture, AnotherWindowsLateErrorDoesNotFailAnOpen) {
    const Window doomed = XCreateSimpleWindow(dpy, root, 500, 40, 400, 300, 0, 0, 0);
    XMapWindow(dpy, doomed);
    XSync(dpy, False);
    CFrame* first = new CFrame(CRect(0, 0, 300, 200), reinterpret_cast<void*>(doomed), &editor);
    ASSERT_TRUE(first->isWindowOpen());
    // Destroying a window destroys its children as well, so the first frame's window goes with its
    // parent.
    XDestroyWindow(dpy, doomed);
    XSync(dpy, False);
    first->hideCursor(); // on a window that is gone, unknown to it yet: an error on its way back
    openFrame();
    EXPECT_TRUE(frame->isWindowOpen());
    // The fixture knows just the frame made by openFrame(), so this one is released by hand.
    first->forget();
}

TEST_F(X11Fixture, PointerWarpAndQuery) {
    openFrame();
    // Takes root coordinates, unlike getCurrentMouseLocation() below: origin plus 40,50 there
    // reads back as 40,50 here.
    frame->setScreenMousePosition(CPoint(originX + 40, originY + 50));
    CPoint screen, local;
    ASSERT_TRUE(pump([&] {
        return frame->getScreenMousePosition(screen) &&
               screen == CPoint(originX + 40, originY + 50);
    }));
    ASSERT_TRUE(frame->getCurrentMouseLocation(local));
    EXPECT_EQ(local, CPoint(40, 50));
    frame->hideCursor();
    frame->idle();
    frame->showCursor();
    frame->idle();
    EXPECT_TRUE(frame->isWindowOpen());
}

// Xlib takes a plain function as its handler, with no data of the caller's, so the count has to be
// a global.
int gHostErrors = 0;
int hostHandler(Display*, XErrorEvent*) {
    ++gHostErrors;
    return 0;
}

TEST_F(X11Fixture, HostKeepsItsOwnErrorHandler) {
    // The handler belongs to the whole process, not to one connection, so a frame that sets its
    // own could displace the host's. The former one is put back at the end.
    XErrorHandler before = XSetErrorHandler(hostHandler);
    gHostErrors = 0;
    openFrame();
    XDestroyWindow(dpy, 0x7ffffff0); // an error on the host's connection
    // Errors arrive asynchronously; the round trip makes sure this one has been delivered before
    // the count is read.
    XSync(dpy, False);
    EXPECT_EQ(gHostErrors, 1) << "the host still hears its own errors";
    frame->forget();
    frame = nullptr;
    // XSetErrorHandler returns the handler it replaces, so one call both restores the old one and
    // tells which was installed.
    EXPECT_EQ(XSetErrorHandler(before), hostHandler) << "the frame's handler is taken out";
}

TEST_F(X11Fixture, ParentDestroyedBeforeTheFrameIsSurvived) {
    openFrame();
    frame->addView(new RecordingView(CRect(10, 10, 110, 60), kRedCColor));
    frame->idle();
    XDestroyWindow(dpy, parent);
    XSync(dpy, False);
    // The frame learns of the loss while idling. The calls after this one run on a frame without a
    // window and must do no harm.
    ASSERT_TRUE(pump([&] { return !frame->isWindowOpen(); }));
    frame->hideCursor();
    frame->setScreenMousePosition(CPoint(1, 1));
    frame->invalid();
    frame->idle();
    // 50,30 lies inside the red view, which spans 10,10 to 110,60.
    EXPECT_EQ(frame->getPixel(50, 30), kRedCColor) << "it keeps drawing offscreen";
    frame->forget();
    frame = nullptr;
}

TEST_F(X11Fixture, ServerGoneIsSurvived) {
    // A server of its own, so that killing it leaves the suite's server and dpy working.
    XvfbServer second;
    ASSERT_TRUE(second.start());
    setenv("DISPLAY", second.display.c_str(), 1);
    Display* other = XOpenDisplay(nullptr);
    ASSERT_NE(other, nullptr);
    const Window otherParent =
        XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 200, 200, 0, 0, 0);
    XMapWindow(other, otherParent);
    // The parent outlives this connection, so the frame loses its server, not its parent.
    XSetCloseDownMode(other, RetainPermanent);
    XCloseDisplay(other);

    frame = new CFrame(CRect(0, 0, 100, 100), reinterpret_cast<void*>(otherParent), nullptr);
    ASSERT_TRUE(frame->isWindowOpen());
    frame->addView(new RecordingView(CRect(0, 0, 10, 10), kRedCColor));
    frame->idle();
    // SIGKILL gives the server no chance to shut down in order. Xlib's default answer to a lost
    // connection is to end the process, so merely getting past the loop below is part of the test.
    second.stop(SIGKILL);
    for (int i = 0; i < 5; ++i) {
        frame->invalid();
        frame->idle();
    }
    EXPECT_FALSE(frame->isWindowOpen());
    // The answers do not matter here; the calls just have to return with no server behind them.
    CPoint p;
    frame->getScreenMousePosition(p);
    frame->hideCursor();
    frame->forget();
    frame = nullptr;
    setenv("DISPLAY", gServer->display.c_str(), 1);
}

} // namespace
