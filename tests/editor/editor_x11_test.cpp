// SPDX-License-Identifier: MIT
// The built plug-in in a real X server: a test host loads Vorlex.so through VSTPluginMain,
// opens the editor inside a window of its own on an Xvfb display this test starts, and clicks
// with XTest.
#include "tests/host/vst_test_host.h"

// GoogleTest first: Xlib's macros (None, Bool, Status) would break its templates.
#include <gtest/gtest.h>

#include "tests/editor/editor_layout.h"
#include "tests/support/xvfb_server.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <cairo.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Channels run from 0 to 255; pixel() returns -1 in all three when the image cannot be read, a
// value isWhite() never accepts.
struct Rgb {
    int r, g, b;
};

// SetUp brings up the X server, the plug-in and the editor window in that order, and TearDown
// takes them down in reverse. The tests drive the editor only through fake input and host
// dispatches, then judge it by the calls the host recorded, the parameter values and the pixels on
// screen.
class EditorInX11 : public ::testing::Test {
protected:
    void SetUp() override {
        // The skip returns from SetUp, yet TearDown still runs. It then finds effect and dpy null
        // and has only the server to stop.
        if (!server.start(screenSize())) {
            GTEST_SKIP() << "no Xvfb";
        }
        dpy = XOpenDisplay(server.display.c_str());
        ASSERT_NE(dpy, nullptr);
        // XTestQueryExtension writes through all four pointers, so they must be given even though
        // only its result matters here.
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(dpy, &event, &error, &major, &minor));
        std::string why;
        ASSERT_TRUE(host.load(VORLEX_PLUGIN_PATH, &why)) << why;
        effect = host.instantiate();
        ASSERT_NE(effect, nullptr);
        ASSERT_TRUE(effect->flags & effFlagsHasEditor);
        host.start();
        // The hook has to run before effEditGetRect: the derived fixtures set a scale here, and
        // the rect read next already has to reflect it.
        beforeOpen();

        ERect* rect = nullptr;
        ASSERT_EQ(host.dispatch(effEditGetRect, 0, 0, &rect), 1);
        ASSERT_NE(rect, nullptr);
        width = rect->right - rect->left;
        height = rect->bottom - rect->top;
        parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, width, height, 0, 0, 0);
        // The editor is handed only a window ID, not this connection. The sync makes sure the
        // server has processed the creation before anyone else refers to that ID.
        XMapWindow(dpy, parent);
        XSync(dpy, False);
        // The window ID travels as the pointer's value, not as an address to read from.
        ASSERT_EQ(host.dispatch(effEditOpen, 0, 0,
                                reinterpret_cast<void*>(static_cast<uintptr_t>(parent))),
                  1);
        pump();
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // Finds the editor's window as the sole child of the parent. Xlib allocates the list, so
        // it is freed once the ID has been copied.
        XQueryTree(dpy, parent, &root, &up, &children, &count);
        ASSERT_EQ(count, 1u);
        editorWindow = children[0];
        XFree(children);
        // Drops whatever was recorded while loading and opening, so that a test sees only the
        // calls its own actions cause.
        host.clearCalls();
    }
    void TearDown() override {
        // The editor closes while its parent window still exists, and the display connection ends
        // before the server stops. Each guard covers a SetUp that ended early, when the later
        // members are still null or zero.
        if (effect) {
            host.dispatch(effEditClose);
            host.close(effect);
        }
        if (dpy) {
            if (parent) {
                XDestroyWindow(dpy, parent);
            }
            XCloseDisplay(dpy);
        }
        server.stop();
    }

    // What the host does before it asks for the size and opens the window.
    virtual void beforeOpen() {}
    // Room for the window at its scale.
    virtual const char* screenSize() const { return "800x600x24"; }

    // Lets the editor take its events and redraw, as a host's idle timer would.
    void pump(int rounds = 15) {
        // Each round first makes the server process pending requests, such as fake input, then
        // gives the editor one idle call and waits 10 ms. The default of 15 rounds takes at least
        // 150 ms.
        for (int i = 0; i < rounds; ++i) {
            XSync(dpy, False);
            host.dispatch(effEditIdle);
            usleep(10000);
        }
    }
    void moveTo(int x, int y) {
        int rx = 0, ry = 0;
        Window child = 0;
        // XTest positions the pointer in root coordinates, so the point is translated from the
        // editor's window first. The -1 below means the screen the pointer is already on.
        XTranslateCoordinates(dpy, editorWindow, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
        XSync(dpy, False);
    }
    void click(int x, int y, bool learn = false) {
        const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
        const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
        moveTo(x, y);
        // The modifiers go down before the button and come up after it, so both the press and the
        // release carry Shift and Control in their state.
        if (learn) {
            XTestFakeKeyEvent(dpy, shift, True, 0);
            XTestFakeKeyEvent(dpy, control, True, 0);
        }
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        // Lets the editor handle the press in idle calls of its own before the release is sent.
        pump(3);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        if (learn) {
            XTestFakeKeyEvent(dpy, control, False, 0);
            XTestFakeKeyEvent(dpy, shift, False, 0);
        }
        pump();
    }
    Rgb pixel(int x, int y) {
        // Reads a single pixel back from the server, so the result is what is displayed. The
        // shifts below take red from the top byte of the 24-bit value: 0xff8000 gives 255, 128, 0.
        XImage* image = XGetImage(dpy, editorWindow, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) {
            return Rgb{-1, -1, -1};
        }
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return Rgb{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                   static_cast<int>(p & 0xff)};
    }
    bool writeScreenshot(const char* path) {
        XImage* image = XGetImage(dpy, editorWindow, 0, 0, width, height, AllPlanes, ZPixmap);
        if (!image) {
            return false;
        }
        // RGB24 keeps each pixel in a 32-bit word with the top byte unused, hence the mask below.
        // The stride is in bytes, so the row offset is added before the cast to 32-bit words.
        cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        unsigned char* data = cairo_image_surface_get_data(s);
        const int stride = cairo_image_surface_get_stride(s);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                reinterpret_cast<uint32_t*>(data + y * stride)[x] =
                    static_cast<uint32_t>(XGetPixel(image, x, y) & 0xffffff);
            }
        }
        // The pixels were written behind cairo's back; it has to be told before it uses the
        // surface again.
        cairo_surface_mark_dirty(s);
        const bool ok = cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
        cairo_surface_destroy(s);
        XDestroyImage(image);
        return ok;
    }
    // Keeps the order in which the calls arrived, so comparing with an expected list also checks
    // that the automation falls between the begin and the end of the edit.
    std::vector<std::pair<int32_t, int32_t>> gestureCalls() const {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (const VstTestHost::HostCall& c : host.calls) {
            if (c.opcode == audioMasterBeginEdit || c.opcode == audioMasterEndEdit ||
                c.opcode == audioMasterAutomate) {
                out.emplace_back(c.opcode, c.index);
            }
        }
        return out;
    }

    XvfbServer server;
    VstTestHost host;
    AEffect* effect = nullptr;
    Display* dpy = nullptr;
    // Zero means not created yet; TearDown relies on it for the parent.
    Window parent = 0, editorWindow = 0;
    int width = 0, height = 0;
};

// Exact match, with no tolerance: the learn outline is expected to be pure white.
bool isWhite(const Rgb& c) {
    return c.r == 255 && c.g == 255 && c.b == 255;
}

} // namespace

TEST_F(EditorInX11, AClickOnATriggerSectorAutomatesItInsideAnEditGesture) {
    // Starts the switch from off, so that the click has to turn it on. The calls are cleared
    // afterwards to leave only those of the click.
    host.setParameter(24, 0.f);
    host.clearCalls();
    // Switch 0: the sector just clockwise of 12 o'clock, around the wheel's centre.
    const double a = 11.25 * 3.14159265358979 / 180;
    // 11.25 degrees is half of a 22.5 degree sector. At radius 102 the sine gives 19.9 and the
    // cosine 100.04, cut to 19 and 100: the click lands 19 pixels right of the centre and 100
    // above it, y growing downwards.
    click(kWheelLayout.centreX() + static_cast<int>(102 * std::sin(a)),
          kWheelLayout.centreY() - static_cast<int>(102 * std::cos(a)));
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {audioMasterBeginEdit, 24}, {audioMasterAutomate, 24}, {audioMasterEndEdit, 24}};
    EXPECT_EQ(gestureCalls(), expected);
    EXPECT_FLOAT_EQ(host.getParameter(24), 1.f);
}

TEST_F(EditorInX11, AShiftCtrlClickThenTwoMessagesOfOneControllerBindTheSlider) {
    // The corner must not be white beforehand, or finding it white after the learn click would
    // prove nothing.
    const Rgb before = pixel(kLoopRandomizeSliderLayout.left, kLoopRandomizeSliderLayout.top);
    EXPECT_FALSE(isWhite(before));
    click(60, 121, true); // "Loop Randomize"
    // The learn outline.
    EXPECT_TRUE(isWhite(pixel(kLoopRandomizeSliderLayout.left, kLoopRandomizeSliderLayout.top)));
    EXPECT_TRUE(host.callsOf(audioMasterAutomate).empty());
    // Two equal messages of controller 20 complete the binding. After that its range covers the
    // parameter's: 127 gives 1 and 0 gives 0.
    host.sendMidi({{0, 0xB0, 20, 5}, {0, 0xB0, 20, 5}});
    host.sendMidi({{0, 0xB0, 20, 127}});
    EXPECT_FLOAT_EQ(host.getParameter(2), 1.f);
    host.sendMidi({{0, 0xB0, 20, 0}});
    EXPECT_FLOAT_EQ(host.getParameter(2), 0.f);
    // The outline disappears only when the editor redraws, which needs idle calls.
    pump();
    // Gone with the binding.
    EXPECT_FALSE(isWhite(pixel(kLoopRandomizeSliderLayout.left, kLoopRandomizeSliderLayout.top)));
    // Learned controllers are not recorded as automation.
    EXPECT_TRUE(host.callsOf(audioMasterAutomate).empty());
}

TEST_F(EditorInX11, AClickOnTheTitleBandOpensTheAboutImage) {
    cairo_surface_t* about = cairo_image_surface_create_from_png(VORLEX_ABOUT_IMAGE);
    ASSERT_EQ(cairo_surface_status(about), CAIRO_STATUS_SUCCESS);
    // Cairo must finish any pending drawing before its pixel memory is read directly.
    cairo_surface_flush(about);
    auto aboutPixel = [about](int x, int y) {
        const unsigned char* data = cairo_image_surface_get_data(about);
        const uint32_t p =
            reinterpret_cast<const uint32_t*>(data + y * cairo_image_surface_get_stride(about))[x];
        return Rgb{static_cast<int>((p >> 16) & 0xff), static_cast<int>((p >> 8) & 0xff),
                   static_cast<int>(p & 0xff)};
    };
    // A point of the image's name, inside the display area.
    const int ix = 100, iy = 172;
    const Rgb expected = aboutPixel(ix, iy);
    click(kTitleBandClickX, kTitleBandClickY);
    const Rgb shown = pixel(kAboutDisplayLayout.left + ix, kAboutDisplayLayout.top + iy);
    // Two steps per channel are allowed for rounding between the image file and the screen.
    EXPECT_NEAR(shown.r, expected.r, 2);
    EXPECT_NEAR(shown.g, expected.g, 2);
    EXPECT_NEAR(shown.b, expected.b, 2);
    EXPECT_TRUE(writeScreenshot("editor-x11-about.png"));
    click(350, 200); // a click on the image closes it
    // Covers both clicks: neither opening nor closing the image may change a parameter.
    EXPECT_TRUE(host.callsOf(audioMasterAutomate).empty());
    EXPECT_TRUE(writeScreenshot("editor-x11-screenshot.png"));
    cairo_surface_destroy(about);
}

// ---------------------------------------------------------------------------------------------
// At scale 2: the host says so, or the desktop does.

namespace {

constexpr int32_t kScaleIndex = 0x50726553;  // 'PreS'
constexpr intptr_t kScaleValue = 0x41654373; // 'AeCs'

class EditorInX11AtHostScale : public EditorInX11 {
protected:
    // The doubled window is 1440 by 740 pixels, which the default 800 by 600 screen could not
    // hold.
    const char* screenSize() const override { return "1600x800x24"; }
    void beforeOpen() override {
        // The scale travels in the float argument; the answer is kept for the test to check.
        scaleAnswer = host.dispatch(effVendorSpecific, kScaleIndex, kScaleValue, nullptr, 2.f);
    }
    intptr_t scaleAnswer = 0;
};

class EditorInX11AtDesktopScale : public EditorInX11 {
protected:
    const char* screenSize() const override { return "1600x800x24"; }
    void beforeOpen() override {
        // The desktop's resources as xrdb leaves them on the root window.
        const char resources[] = "Xft.antialias:\t1\nXft.dpi:\t192\n";
        // The length leaves out the terminating null, which is not part of the property. 192 dpi
        // is twice the usual 96, hence scale 2. The sync below puts the property in place before
        // the editor opens.
        XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8,
                        PropModeReplace, reinterpret_cast<const unsigned char*>(resources),
                        static_cast<int>(sizeof resources - 1));
        XSync(dpy, False);
    }
};

// A position in unscaled window pixels; the tests double it themselves to get device pixels.
struct DesignPoint {
    int h, v;
};

// Switch 0's centre, around the wheel's centre, in design pixels.
DesignPoint switchZero() {
    const double a = 11.25 * 3.14159265358979 / 180;
    return DesignPoint{kWheelLayout.centreX() + static_cast<int>(102 * std::sin(a)),
                       kWheelLayout.centreY() - static_cast<int>(102 * std::cos(a))};
}

// "Loop Randomize": its top-left corner, where the learn outline runs, and a point on it.
constexpr DesignPoint kSliderCorner{kLoopRandomizeSliderLayout.left,
                                    kLoopRandomizeSliderLayout.top};
constexpr DesignPoint kSliderPoint{60, kLoopRandomizeSliderLayout.centreY()};

} // namespace

TEST_F(EditorInX11AtHostScale, TheRectDoublesAndClicksAtTwiceTheDesignPointReachTheControls) {
    EXPECT_EQ(scaleAnswer, 1);
    EXPECT_EQ(width, 2 * 720);
    EXPECT_EQ(height, 2 * 370);
    XWindowAttributes wa;
    ASSERT_TRUE(XGetWindowAttributes(dpy, editorWindow, &wa));
    EXPECT_EQ(wa.width, width);
    EXPECT_EQ(wa.height, height);

    host.setParameter(24, 0.f);
    host.clearCalls();
    const DesignPoint p = switchZero();
    // At scale 2 a design pixel covers two device pixels each way, 2p and 2p + 1. The added 1
    // picks the second, which must still map to the same design point.
    click(2 * p.h + 1, 2 * p.v + 1);
    EXPECT_FLOAT_EQ(host.getParameter(24), 1.f);

    // A learn click on "Loop Randomize" outlines it, at twice its corner.
    EXPECT_FALSE(isWhite(pixel(2 * kSliderCorner.h, 2 * kSliderCorner.v)));
    click(2 * kSliderPoint.h, 2 * kSliderPoint.v, true);
    EXPECT_TRUE(isWhite(pixel(2 * kSliderCorner.h, 2 * kSliderCorner.v)));
    // Two device pixels wide.
    EXPECT_TRUE(isWhite(pixel(2 * kSliderCorner.h + 1, 2 * kSliderCorner.v + 1)));
    EXPECT_TRUE(writeScreenshot("editor-x11-scale2.png"));
    // A second learn click on the same control cancels the learn without any controller being
    // bound.
    click(2 * kSliderPoint.h, 2 * kSliderPoint.v, true); // ends the learn
}

TEST_F(EditorInX11AtHostScale, TheWheelMovesASliderOneStepPerNotchAsAGesture) {
    host.setParameter(2, 0.5f);
    host.clearCalls();
    // X sends wheel events to the window under the pointer, so the pointer has to be over the
    // slider first.
    moveTo(2 * kSliderPoint.h, 2 * kSliderPoint.v);
    // X reports wheel motion as buttons, 4 being up, and a notch is a press with its release. One
    // notch adds 0.05, taking 0.5 to 0.55.
    XTestFakeButtonEvent(dpy, 4, True, 0); // one notch up
    XTestFakeButtonEvent(dpy, 4, False, 0);
    pump();
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {audioMasterBeginEdit, 2}, {audioMasterAutomate, 2}, {audioMasterEndEdit, 2}};
    EXPECT_EQ(gestureCalls(), expected);
    EXPECT_NEAR(host.getParameter(2), 0.55f, 1e-6);
}

TEST_F(EditorInX11AtDesktopScale, XftDpi192WithoutAHostScaleGivesScale2) {
    EXPECT_EQ(width, 2 * 720);
    EXPECT_EQ(height, 2 * 370);
    host.setParameter(24, 0.f);
    const DesignPoint p = switchZero();
    click(2 * p.h, 2 * p.v);
    EXPECT_FLOAT_EQ(host.getParameter(24), 1.f);
}

namespace {

// A global, because Xlib's error handler receives no user pointer.
int gHostXErrors = 0;
// Replaces Xlib's default handler, which would end the process at the first protocol error. Xlib
// ignores the return value.
int countHostXError(Display*, XErrorEvent*) {
    ++gHostXErrors;
    return 0;
}

unsigned childCount(Display* dpy, Window w) {
    Window root = 0, up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    XQueryTree(dpy, w, &root, &up, &children, &count);
    // The list is null for a window without children, and count then stays 0.
    if (children) {
        XFree(children);
    }
    return count;
}

// A host that hands over a window already destroyed: the open fails without a
// window or an X error of ours reaching the host, and a later open in a live
// window works.
TEST(EditorInX11Parent, AParentWindowThatIsGoneIsRefused) {
    XvfbServer server;
    if (!server.start()) {
        GTEST_SKIP() << "no Xvfb";
    }
    Display* dpy = XOpenDisplay(server.display.c_str());
    ASSERT_NE(dpy, nullptr);
    gHostXErrors = 0;
    // The handler applies to the whole process, not to one connection, so the previous one is put
    // back at the end.
    XErrorHandler before = XSetErrorHandler(countHostXError);
    VstTestHost host;
    std::string why;
    ASSERT_TRUE(host.load(VORLEX_PLUGIN_PATH, &why)) << why;
    AEffect* effect = host.instantiate();
    ASSERT_NE(effect, nullptr);
    host.start();

    const Window root = DefaultRootWindow(dpy);
    const Window gone = XCreateSimpleWindow(dpy, root, 0, 0, 100, 100, 0, 0, 0);
    XDestroyWindow(dpy, gone);
    // The destruction must have reached the server before the ID is handed over, and before the
    // top-level windows are counted as the baseline.
    XSync(dpy, False);
    const unsigned topLevels = childCount(dpy, root);
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{gone})), 0);
    // An idle call after the failed open must do no harm either.
    host.dispatch(effEditIdle);
    EXPECT_EQ(host.dispatch(effEditClose), 0) << "no window to close";
    XSync(dpy, False);
    // An unchanged count shows that the refused open did not leave a window of its own on the
    // root.
    EXPECT_EQ(childCount(dpy, root), topLevels);

    const Window parent = XCreateSimpleWindow(dpy, root, 0, 0, 100, 100, 0, 0, 0);
    XSync(dpy, False);
    EXPECT_EQ(host.dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(uintptr_t{parent})), 1);
    XSync(dpy, False);
    EXPECT_EQ(childCount(dpy, parent), 1u);
    // Answers 1 this time, since there is a window to close, against 0 after the refused open.
    EXPECT_EQ(host.dispatch(effEditClose), 1);
    host.close(effect);
    // Errors arrive asynchronously; the sync brings in those still pending on this connection
    // before the count is checked.
    XSync(dpy, False);
    EXPECT_EQ(gHostXErrors, 0);

    XDestroyWindow(dpy, parent);
    XCloseDisplay(dpy);
    XSetErrorHandler(before);
    server.stop();
}

} // namespace
