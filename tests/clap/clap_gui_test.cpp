// SPDX-License-Identifier: MIT
// Vorlex.clap's editor embedded in a window of an Xvfb display this test starts, idled by
// the host's timer and clicked with XTest.
#include "tests/clap/clap_test_host.h"
#include "tests/host/vst_test_host.h"

// GoogleTest first: Xlib's macros (None, Bool, Status) would break its templates.
#include <gtest/gtest.h>

#include "tests/support/xvfb_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <unistd.h>

namespace {

// Plays the host's part around the CLAP editor: it supplies the parent window, timers and real
// pointer and key events, and checks what the plug-in reports back. The fixture starts the X
// server, opens its own connection, loads the plug-in and makes a parent window. A test then
// creates the editor, embeds it and calls children(), which also records the editor's window for
// click() and pixel(). pump() gives the editor time to react, and the resulting parameter events
// are collected through flush or process.
class ClapGui : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.start()) {
            // The skip returns from SetUp, but TearDown still runs, which is why it checks gui,
            // dpy and parent before using them.
            GTEST_SKIP() << "no Xvfb";
        }
        dpy = XOpenDisplay(server.display.c_str());
        ASSERT_NE(dpy, nullptr);
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(dpy, &event, &error, &major, &minor));
        std::string why;
        ASSERT_TRUE(host.load(VORLEX_CLAP_PATH, &why)) << why;
        ASSERT_NE(host.create(), nullptr);
        gui = host.ext<clap_plugin_gui>(CLAP_EXT_GUI);
        ASSERT_NE(gui, nullptr);
        parent = newWindow();
    }
    void TearDown() override {
        // The editor goes first, while its plug-in, parent window and display still exist; the
        // server stops last. Tests that have already destroyed the editor call destroy a second
        // time here.
        if (gui && host.plugin()) {
            gui->destroy(host.plugin());
        }
        host.destroy();
        if (dpy) {
            if (parent) {
                XDestroyWindow(dpy, parent);
            }
            XCloseDisplay(dpy);
        }
        server.stop();
    }
    Window newWindow() {
        Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 705, 321, 0, 0, 0);
        XMapWindow(dpy, w);
        // The editor talks to the server over another connection, so the window must exist there
        // before its id is handed over.
        XSync(dpy, False);
        return w;
    }
    bool embed(Window w) {
        clap_window window{};
        window.api = "x11";
        window.x11 = w;
        return gui->set_parent(host.plugin(), &window);
    }
    // Returns the number of child windows, or -1 if the query fails. As a side effect the first
    // child becomes editor, which click() and pixel() use, so it has to run after embedding and
    // before either of them. Without children, editor keeps its old value.
    int children(Window w) {
        Window root = 0, up = 0;
        Window* list = nullptr;
        unsigned count = 0;
        XSync(dpy, False);
        if (!XQueryTree(dpy, w, &root, &up, &list, &count)) {
            return -1;
        }
        if (list) {
            editor = list[0];
            XFree(list);
        }
        return static_cast<int>(count);
    }
    // The host's loop: timers and main-thread callbacks, about 30 times a second.
    void pump(int rounds = 12) {
        for (int i = 0; i < rounds; ++i) {
            XSync(dpy, False);
            host.runTimers();
            // The default 12 rounds sleep for at least 120 ms in all, and pump(3) for 30 ms.
            usleep(10000);
        }
    }
    void click(int x, int y, bool learn = false) {
        const KeyCode shift = XKeysymToKeycode(dpy, XK_Shift_L);
        const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
        int rx = 0, ry = 0;
        Window child = 0;
        // XTest moves the pointer in root coordinates, so the editor-relative point is translated
        // first.
        XTranslateCoordinates(dpy, editor, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
        // The modifiers go down before the button and come up after it, so both the press and the
        // release carry Shift and Control.
        if (learn) {
            XTestFakeKeyEvent(dpy, shift, True, 0);
            XTestFakeKeyEvent(dpy, control, True, 0);
        }
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        // Lets the editor handle the press on its own before the release is sent.
        pump(3);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        if (learn) {
            XTestFakeKeyEvent(dpy, control, False, 0);
            XTestFakeKeyEvent(dpy, shift, False, 0);
        }
        pump();
    }
    unsigned long pixel(int x, int y) {
        XImage* image = XGetImage(dpy, editor, x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) {
            return ~0ul;
        }
        // Keeps the 24 colour bits, so a real pixel can never equal the ~0 returned for a failed
        // read.
        const unsigned long p = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return p;
    }
    // Trigger step 1: the sector just clockwise of 12 o'clock on the wheel around (359, 183).
    void clickFirstTrigger() {
        // 11.25 degrees is half of a sixteenth of a turn, the middle of the first sector. The
        // offsets 102 * sin = 19.9 and 102 * cos = 100.04 are cut to 19 and 100, so the click
        // lands on (378, 83); y is subtracted because it grows downwards.
        const double a = 11.25 * 3.14159265358979 / 180;
        click(359 + static_cast<int>(102 * std::sin(a)), 183 - static_cast<int>(102 * std::cos(a)));
    }
    // Filters by parameter but keeps the order, so a test can check begin, value and end by
    // position.
    static std::vector<OutputEvents::Event> about(const OutputEvents& out, clap_id id) {
        std::vector<OutputEvents::Event> e;
        for (const auto& ev : out.events) {
            if (ev.id == id) {
                e.push_back(ev);
            }
        }
        return e;
    }

    XvfbServer server;
    Display* dpy = nullptr;
    Window parent = 0, editor = 0;
    ClapTestHost host;
    const clap_plugin_gui* gui = nullptr;
};

TEST_F(ClapGui, OnlyEmbeddedX11) {
    EXPECT_TRUE(gui->is_api_supported(host.plugin(), "x11", false));
    EXPECT_FALSE(gui->is_api_supported(host.plugin(), "x11", true));
    EXPECT_FALSE(gui->is_api_supported(host.plugin(), "wayland", false));
    EXPECT_FALSE(gui->is_api_supported(host.plugin(), nullptr, false));
    const char* api = nullptr;
    bool floating = true;
    ASSERT_TRUE(gui->get_preferred_api(host.plugin(), &api, &floating));
    EXPECT_STREQ(api, "x11");
    EXPECT_FALSE(floating);
    EXPECT_FALSE(gui->create(host.plugin(), "wayland", false));
    EXPECT_FALSE(gui->create(host.plugin(), nullptr, true));
    EXPECT_FALSE(gui->create(host.plugin(), "x11", true));
    // The refused create calls must leave no timer behind.
    EXPECT_TRUE(host.timers.empty());
    ASSERT_TRUE(gui->create(host.plugin(), "x11", false));
    EXPECT_FALSE(gui->create(host.plugin(), "x11", false)) << "one editor at a time";
    ASSERT_EQ(host.timers.size(), 1u);
    EXPECT_GE(host.timers[0].period, 16u);
    EXPECT_LE(host.timers[0].period, 40u);

    // The size and the scale are the editor's: the answers follow the VST edition's.
    VstTestHost vst;
    std::string why;
    ASSERT_TRUE(vst.load(VORLEX_PLUGIN_PATH, &why)) << why;
    ASSERT_NE(vst.instantiate(), nullptr);
    ERect* rect = nullptr;
    ASSERT_EQ(vst.dispatch(effEditGetRect, 0, 0, &rect), 1);
    const uint32_t width = static_cast<uint32_t>(rect->right - rect->left);
    const uint32_t height = static_cast<uint32_t>(rect->bottom - rect->top);
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(gui->get_size(host.plugin(), &w, &h));
    EXPECT_EQ(w, width);
    EXPECT_EQ(h, height);
    EXPECT_FALSE(gui->can_resize(host.plugin()));
    // Asks the VST edition for the same factor of 2; whether it accepts decides what set_scale has
    // to answer, so the test holds either way.
    const bool takes = vst.dispatch(effVendorSpecific, 0x50726553, 0x41654373, nullptr, 2.f) == 1;
    ASSERT_EQ(gui->set_scale(host.plugin(), 2.0), takes);
    if (takes) {
        ASSERT_TRUE(gui->get_size(host.plugin(), &w, &h));
        EXPECT_EQ(w, 2 * width);
        EXPECT_EQ(h, 2 * height);
        ASSERT_TRUE(gui->set_scale(host.plugin(), 1.0));
    }
    EXPECT_FALSE(gui->set_scale(host.plugin(), std::nan("")));
    EXPECT_FALSE(gui->set_scale(host.plugin(), -1));

    clap_window wayland{};
    wayland.api = "wayland";
    // The window id is a real one, so only the api name can be the ground for refusal.
    wayland.x11 = parent;
    EXPECT_FALSE(gui->set_parent(host.plugin(), &wayland));
    EXPECT_FALSE(gui->set_parent(host.plugin(), nullptr));
    EXPECT_FALSE(embed(0));
    gui->destroy(host.plugin());
    EXPECT_TRUE(host.timers.empty()) << "destroy unregisters the timer";
}

TEST_F(ClapGui, AClickBecomesAGestureForTheHost) {
    ASSERT_TRUE(gui->create(host.plugin(), "x11", false));
    ASSERT_TRUE(embed(parent));
    ASSERT_TRUE(gui->show(host.plugin()));
    // Besides checking that the editor is embedded, this records the window the clicks below go
    // to.
    ASSERT_EQ(children(parent), 1);
    pump();
    ASSERT_EQ(host.value(24), 0);

    // Deactivated: the plug-in asks for a flush and hands the events over there.
    clickFirstTrigger();
    EXPECT_GT(host.flushRequests, 0);
    OutputEvents out;
    host.flush(EventList(), out);
    auto e = about(out, 24);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(e[1].type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(e[1].value, 1.0);
    EXPECT_EQ(e[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    EXPECT_EQ(host.value(24), 1);

    // Processing: they come out of the next block instead, without a flush request.
    ASSERT_TRUE(host.activate());
    host.flushRequests = 0;
    clickFirstTrigger();
    EXPECT_EQ(host.flushRequests, 0);
    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.f)), audio;
    OutputEvents block;
    ASSERT_EQ(host.process(in, audio, EventList(), nullptr, &block, 256), CLAP_PROCESS_CONTINUE);
    e = about(block, 24);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    // The first click switched the step on, so this one switches it off again.
    EXPECT_EQ(e[1].value, 0.0);
    EXPECT_EQ(e[2].type, CLAP_EVENT_PARAM_GESTURE_END);

    // A host that takes only part of them gets the rest in order next time.
    host.deactivate();
    clickFirstTrigger();
    OutputEvents small;
    // The flushes share one list, and together they must yield exactly three events: none lost
    // when the list was full, none sent twice.
    small.capacity = 1;
    host.flush(EventList(), small);
    host.flush(EventList(), small);
    small.capacity = 100;
    host.flush(EventList(), small);
    e = about(small, 24);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(e[2].type, CLAP_EVENT_PARAM_GESTURE_END);
}

TEST_F(ClapGui, TheConnectionWakesTheEditorBetweenTimerTicks) {
    ASSERT_TRUE(gui->create(host.plugin(), "x11", false));
    ASSERT_EQ(host.fds.size(), 1u);
    ASSERT_TRUE(embed(parent));
    ASSERT_EQ(children(parent), 1);
    // With timers off, the registered file descriptor is what is left to wake the editor, so a
    // flush request shows that the press arrived through it.
    host.useTimers = false;
    pump();
    clickFirstTrigger();
    EXPECT_GT(host.flushRequests, 0);
    OutputEvents out;
    host.flush(EventList(), out);
    // The release goes to the editor's connection alone (its click grabs the pointer), so
    // the timer is what finishes the gesture.
    auto e = about(out, 24);
    ASSERT_GE(e.size(), 2u);
    EXPECT_EQ(e[0].type, CLAP_EVENT_PARAM_GESTURE_BEGIN);
    EXPECT_EQ(e[1].type, CLAP_EVENT_PARAM_VALUE);
    host.useTimers = true;
    pump(3);
    // Appends to the same list, so the three events expected below include the two or more already
    // taken.
    host.flush(EventList(), out);
    e = about(out, 24);
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[2].type, CLAP_EVENT_PARAM_GESTURE_END);
    gui->destroy(host.plugin());
    EXPECT_TRUE(host.fds.empty()) << "destroy unregisters the connection";
}

TEST_F(ClapGui, HostChangesShowInTheEditor) {
    ASSERT_TRUE(gui->create(host.plugin(), "x11", false));
    ASSERT_TRUE(embed(parent));
    ASSERT_EQ(children(parent), 1);
    pump();
    const double a = 11.25 * 3.14159265358979 / 180;
    // The same point as in clickFirstTrigger, (378, 83), read here as a colour instead of clicked.
    const int x = 359 + static_cast<int>(102 * std::sin(a)),
              y = 183 - static_cast<int>(102 * std::cos(a));
    const unsigned long off = pixel(x, y);
    OutputEvents out;
    EventList on;
    on.param(0, 24, 1);
    host.flush(on, out);
    pump();
    EXPECT_NE(pixel(x, y), off);
    EventList back;
    back.param(0, 24, 0);
    host.flush(back, out);
    pump();
    // The exact first colour must return, which a redraw that merely changed something would not
    // satisfy.
    EXPECT_EQ(pixel(x, y), off);
    EXPECT_TRUE(out.events.empty()) << "the host's own changes are not echoed";
}

TEST_F(ClapGui, ALearnedControllerIsReportedButNotForRecording) {
    ASSERT_TRUE(gui->create(host.plugin(), "x11", false));
    ASSERT_TRUE(embed(parent));
    ASSERT_EQ(children(parent), 1);
    pump();
    ASSERT_TRUE(host.activate());
    click(60, 121, true); // learn "Loop Randomize"
    OutputEvents out;
    std::vector<std::vector<float>> in(2, std::vector<float>(256, 0.f)), audio;
    EventList learn;
    // Controller 20 on the first MIDI channel arrives at frames 0, 1 and 2; the last value, 127,
    // is the top of the 7-bit range and has to come out as 100.0.
    learn.midi(0, 0xB0, 20, 5).midi(1, 0xB0, 20, 5).midi(2, 0xB0, 20, 127);
    ASSERT_EQ(host.process(in, audio, learn, nullptr, &out, 256), CLAP_PROCESS_CONTINUE);
    const auto e = about(out, 2);
    // Without this an empty list would pass the flag loop below unchecked.
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back().type, CLAP_EVENT_PARAM_VALUE);
    EXPECT_EQ(e.back().value, 100.0);
    for (const auto& ev : e) {
        EXPECT_TRUE(ev.flags & CLAP_EVENT_DONT_RECORD);
    }
    EXPECT_EQ(host.value(2), 100.0);
}

TEST_F(ClapGui, AProgramChosenInTheEditorReachesTheHost) {
    ASSERT_TRUE(gui->create(host.plugin(), "x11", false));
    ASSERT_TRUE(embed(parent));
    ASSERT_EQ(children(parent), 1);
    pump();
    // Drops rescans collected during set-up, so that the comparison sees only the one the click
    // causes.
    host.rescans.clear();
    click(619, 23); // the selector's next-program arrow
    pump();
    EXPECT_EQ(host.rescans, std::vector<uint32_t>{CLAP_PARAM_RESCAN_VALUES});
    ASSERT_EQ(host.presetNotices.size(), 1u);
    EXPECT_FALSE(host.presetNotices[0].error);
    EXPECT_EQ(host.presetNotices[0].key, "1");
    VstTestHost vst;
    std::string why;
    ASSERT_TRUE(vst.load(VORLEX_PLUGIN_PATH, &why)) << why;
    ASSERT_NE(vst.instantiate(), nullptr);
    // Programs count from 0, so key "1" and program 1 are both the second one.
    vst.dispatch(effSetProgram, 0, 1);
    float natural = 0;
    // getParameter gives a normalised value while CLAP reports the natural one, so the VST edition
    // converts it before the two are compared.
    vst.dispatch(effVendorSpecific, 23456, 11, &natural, vst.getParameter(11));
    EXPECT_NEAR(host.value(11), natural, 1e-3);
}

TEST_F(ClapGui, ShowHideAndDestroyInAnyOrder) {
    EXPECT_FALSE(gui->show(host.plugin())) << "nothing to show yet";
    EXPECT_FALSE(gui->hide(host.plugin()));
    gui->destroy(host.plugin());
    ASSERT_TRUE(gui->create(host.plugin(), "x11", false));
    EXPECT_FALSE(gui->show(host.plugin())) << "no parent yet";
    EXPECT_TRUE(gui->hide(host.plugin()));
    ASSERT_TRUE(embed(parent));
    // Embedding alone creates the child window, before any show.
    EXPECT_EQ(children(parent), 1);
    EXPECT_TRUE(gui->hide(host.plugin()));
    EXPECT_TRUE(gui->hide(host.plugin()));
    // XQueryTree lists unmapped windows too, so a count of 0 means that hide takes the window out
    // of the parent rather than just unmapping it.
    EXPECT_EQ(children(parent), 0);
    EXPECT_TRUE(gui->show(host.plugin()));
    EXPECT_TRUE(gui->show(host.plugin()));
    EXPECT_EQ(children(parent), 1);
    pump(3);
    // A second parent takes the editor over.
    const Window other = newWindow();
    ASSERT_TRUE(embed(other));
    EXPECT_EQ(children(parent), 0);
    EXPECT_EQ(children(other), 1);
    gui->destroy(host.plugin());
    gui->destroy(host.plugin());
    EXPECT_EQ(children(other), 0);
    EXPECT_FALSE(gui->show(host.plugin()));
    XDestroyWindow(dpy, other);
    // And it comes back after all that.
    ASSERT_TRUE(gui->create(host.plugin(), "x11", false));
    ASSERT_TRUE(embed(parent));
    ASSERT_TRUE(gui->show(host.plugin()));
    pump(3);
}

TEST_F(ClapGui, AParentThatIsGoneIsRefused) {
    ASSERT_TRUE(gui->create(host.plugin(), "x11", false));
    const Window gone = newWindow();
    XDestroyWindow(dpy, gone);
    // Makes sure the server has dropped the window before the plug-in tries its id over its own
    // connection.
    XSync(dpy, False);
    EXPECT_FALSE(embed(gone));
    EXPECT_FALSE(gui->show(host.plugin()));
    ASSERT_TRUE(embed(parent)) << "a good parent still works afterwards";
    pump(3);
    // The host destroys its window before the editor.
    XDestroyWindow(dpy, parent);
    // Keeps TearDown from destroying the dead id, an X error that would by default end the
    // process, should an assertion stop the test before the new parent is made.
    parent = 0;
    XSync(dpy, False);
    // Gives the editor a chance to notice that its window went down with the parent, before
    // destroy is called.
    pump(3);
    gui->destroy(host.plugin());
    parent = newWindow();
    ASSERT_TRUE(gui->create(host.plugin(), "x11", false));
    EXPECT_TRUE(embed(parent));
}

} // namespace
