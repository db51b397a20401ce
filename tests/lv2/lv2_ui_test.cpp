// SPDX-License-Identifier: MIT
// The LV2 UI under Xvfb: instantiated like a host does (parent window,
// instance-access, touch, resize), idled, clicked, closed and reopened, and
// closed while the audio thread runs.
#include "editions/adapter/host_values.h"
#include "tests/lv2/lv2_test_support.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <atomic>
#include <cstring>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>

#include "editions/adapter/host_values.h"
#include "editions/lv2/lv2_plugin.h"
#include "tests/support/xvfb_server.h"

using namespace lv2test;

namespace {

// One control change as the UI sent it. Writes are kept in the order they arrive, so a test can
// check their number as well as their values.
struct PortWrite {
    uint32_t port;
    float value;
};

// What the host has been told so far. The write callback and the touch and resize features all get
// a pointer to the same object, so a test reads every result here. Nothing resets it between
// steps: a test that counts writes or touches clears the lists first, and badWrite stays set once
// it is set.
struct HostSide {
    std::vector<PortWrite> writes;
    std::vector<std::pair<uint32_t, bool>> touches;
    int width = 0, height = 0;
    bool badWrite = false;
};

// Format 0 is LV2's plain float for a control port. Anything else is only flagged, since this runs
// inside a call from the UI, and the test checks the flag afterwards.
void writePort(LV2UI_Controller c, uint32_t port, uint32_t size, uint32_t format,
               const void* buffer) {
    auto* host = static_cast<HostSide*>(c);
    if (size != sizeof(float) || format != 0 || !buffer) {
        host->badWrite = true;
        return;
    }
    float v;
    std::memcpy(&v, buffer, sizeof v);
    host->writes.push_back({port, v});
}

// Plays the host for one UI at a time: SetUp builds the server, the plug-in instance and a parent
// window, then a test calls open(), lets the UI work through pump() and click(), and may close()
// and open() again. pump() and click() need an open handle.
class Lv2Ui : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.start()) {
            GTEST_SKIP() << "no Xvfb";
        }
        dpy = XOpenDisplay(server.display.c_str());
        ASSERT_NE(dpy, nullptr);
        int event, error, major, minor;
        ASSERT_TRUE(XTestQueryExtension(dpy, &event, &error, &major, &minor));
        ASSERT_NE(world.plugin, nullptr);
        plugin = std::make_unique<Instance>(world, urids);
        ASSERT_NE(plugin->instance, nullptr);
        plugin->activate();
        const std::string binary = (world.dir / "Vorlex.lv2" / "vorlex.so").string();
        module = dlopen(binary.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(module, nullptr) << dlerror();
        auto get = reinterpret_cast<const LV2UI_Descriptor* (*)(uint32_t)>(
            dlsym(module, "lv2ui_descriptor"));
        ASSERT_NE(get, nullptr);
        ui = get(0);
        ASSERT_NE(ui, nullptr);
        EXPECT_STREQ(ui->URI, vorlex::lv2::kUiUri);
        EXPECT_EQ(get(1), nullptr);
        // At 800 by 400 the parent has room for an editor of at least 705 by 321. It is mapped so
        // that the child can be seen, clicked and read back.
        parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 800, 400, 0, 0, 0);
        XMapWindow(dpy, parent);
        // The UI is given only the window's id, so the server must have created the window before
        // the UI tries to use it.
        XSync(dpy, False);
    }
    void TearDown() override {
        // The order matters: the UI goes first because it was given the plug-in's handle, the
        // module only after that because the UI's code lives in it, and the server last. TearDown
        // also runs after a skipped or failed SetUp, hence the null checks.
        close();
        plugin.reset();
        if (module) {
            dlclose(module);
        }
        if (dpy) {
            if (parent) {
                XDestroyWindow(dpy, parent);
            }
            XCloseDisplay(dpy);
        }
        server.stop();
    }

    // Fills the fixture's members and not locals, because the feature list points into them and
    // they must last as long as the UI does. Returns null when the UI refuses; widget is then
    // whatever the UI left, and idle keeps its earlier value.
    LV2UI_Handle open(bool withInstance = true) {
        touch = {&host, [](LV2UI_Feature_Handle h, uint32_t port, bool grabbed) {
                     static_cast<HostSide*>(h)->touches.push_back({port, grabbed});
                 }};
        resize = {&host, [](LV2UI_Feature_Handle h, int w, int hgt) {
                      static_cast<HostSide*>(h)->width = w;
                      static_cast<HostSide*>(h)->height = hgt;
                      return 0;
                  }};
        // The tests click and read at fixed pixel positions, so the scale is fixed too.
        scale = 1.0f;
        options[0] = {LV2_OPTIONS_INSTANCE,          0,
                      urids.id(LV2_UI__scaleFactor), sizeof(float),
                      urids.id(LV2_ATOM__Float),     &scale};
        // An all-zero entry ends the options array.
        options[1] = {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr};
        // The window id itself travels in the data pointer; it is not a pointer to an id.
        parentFeature = {LV2_UI__parent, (void*)(uintptr_t)parent};
        instanceFeature = {LV2_INSTANCE_ACCESS_URI, lilv_instance_get_handle(plugin->instance)};
        touchFeature = {LV2_UI__touch, &touch};
        resizeFeature = {LV2_UI__resize, &resize};
        optionsFeature = {LV2_OPTIONS__options, options};
        // The list ends at the first null. Instance access comes last so that leaving it out
        // shortens the list without hiding another feature.
        const LV2_Feature* features[] = {&parentFeature,  &touchFeature,
                                         &resizeFeature,  &urids.mapFeature,
                                         &optionsFeature, withInstance ? &instanceFeature : nullptr,
                                         nullptr};
        widget = nullptr;
        handle = ui->instantiate(ui, vorlex::lv2::kPluginUri, (world.dir / "Vorlex.lv2/").c_str(),
                                 writePort, &host, &widget, features);
        if (handle) {
            idle = (const LV2UI_Idle_Interface*)ui->extension_data(LV2_UI__idleInterface);
        }
        return handle;
    }
    // Clearing the handle makes a second call do nothing, so TearDown can call this after a test
    // has already closed the UI.
    void close() {
        if (handle) {
            ui->cleanup(handle);
        }
        handle = nullptr;
    }
    // The UI gets its turns only through idle(), and a nonzero result would mean that it has
    // closed. The default is 15 rounds of 10 ms, about 150 ms for events and redraws.
    void pump(int rounds = 15) {
        for (int i = 0; i < rounds; ++i) {
            XSync(dpy, False);
            EXPECT_EQ(idle->idle(handle), 0);
            usleep(10000);
        }
    }
    Window widgetWindow() const { return (Window)(uintptr_t)widget; }
    // XTest moves the real pointer, so the widget's coordinates are first turned into root ones.
    // The button stays down for three idle rounds, which lets the editor handle the press before
    // the release comes.
    void click(int x, int y) {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(dpy, widgetWindow(), DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        pump(3);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        pump();
    }
    unsigned long pixel(int x, int y) {
        XImage* image = XGetImage(dpy, widgetWindow(), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) {
            return ~0ul;
        }
        const unsigned long p = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        return p;
    }
    // The centre of trigger switch `k` (0 = step 1) on the wheel.
    static std::pair<int, int> trigger(int k) {
        // Steps are 22.5 degrees apart, clockwise from the top, and the first sits half a step in.
        // For k = 0 the angle is 11.25 degrees, which gives (378, 83); for k = 4 it is 101.25
        // degrees, which gives (459, 202).
        const double a = (11.25 + 22.5 * k) * M_PI / 180;
        return {359 + (int)(102 * std::sin(a)), 183 - (int)(102 * std::cos(a))};
    }

    XvfbServer server;
    Display* dpy = nullptr;
    Window parent = 0;
    World world;
    UridMap urids;
    std::unique_ptr<Instance> plugin;
    void* module = nullptr;
    const LV2UI_Descriptor* ui = nullptr;
    const LV2UI_Idle_Interface* idle = nullptr;
    LV2UI_Handle handle = nullptr;
    LV2UI_Widget widget = nullptr;
    HostSide host;
    LV2UI_Touch touch{};
    LV2UI_Resize resize{};
    float scale = 1;
    LV2_Options_Option options[2]{};
    LV2_Feature parentFeature{}, instanceFeature{}, touchFeature{}, resizeFeature{},
        optionsFeature{};
};

} // namespace

TEST_F(Lv2Ui, ATriggerClickIsAPortWriteInsideATouch) {
    ASSERT_NE(open(), nullptr);
    ASSERT_NE(idle, nullptr);
    EXPECT_NE(widget, nullptr);
    // The editor's own size, told to the host.
    EXPECT_GE(host.width, 705);
    EXPECT_GE(host.height, 321);
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree(dpy, widgetWindow(), &root, &up, &children, &count);
    EXPECT_EQ(up, parent); // the editor's window, right inside the host's
    if (children) {
        XFree(children);
    }
    pump();

    const uint32_t port = vorlex::lv2::kPortFirstControl + 24; // trigger_1
    // The port starts at 0, so the 1 expected below is a real change.
    plugin->controls[24] = 0;
    // Opening and the first idle rounds may have reported something already; only the click is to
    // be counted.
    host.writes.clear();
    host.touches.clear();
    const auto [x, y] = trigger(0);
    click(x, y);
    ASSERT_EQ(host.writes.size(), 1u);
    EXPECT_EQ(host.writes[0].port, port);
    EXPECT_EQ(host.writes[0].value, 1.0f);
    EXPECT_FALSE(host.badWrite);
    const std::vector<std::pair<uint32_t, bool>> gesture = {{port, true}, {port, false}};
    EXPECT_EQ(host.touches, gesture);
}

TEST_F(Lv2Ui, HostAutomationAndStateLoadsReachTheEditorAndThePorts) {
    ASSERT_NE(open(), nullptr);
    pump();
    std::vector<float> l, r;
    testSignal(512, l, r);
    // Automation: the host moves trigger_5's port; the wheel lights the switch.
    const auto [x, y] = trigger(4);
    // Read after the first pump, when the editor has had time to draw; otherwise the later
    // difference could be the first drawing and not the switch.
    const unsigned long before = pixel(x, y);
    plugin->controls[28] = 1;
    // The plug-in sees its control ports only when it runs, so one block comes before the editor
    // is idled.
    plugin->run(l, r, 0, 512);
    pump();
    EXPECT_NE(pixel(x, y), before) << "the editor did not follow the port";
    // Its own echo is not written back.
    EXPECT_TRUE(host.writes.empty());

    // A program from a state: every value that changed is written to its port.
    const LV2_State_Interface* state = (const LV2_State_Interface*)lilv_instance_get_extension_data(
        plugin->instance, LV2_STATE__interface);
    struct Keys {
        LV2_URID version, program, atomInt;
    } keys{urids.id(vorlex::lv2::kStateVersionUri), urids.id(vorlex::lv2::kStateProgramUri),
           urids.id(LV2_ATOM__Int)};
    ASSERT_EQ(state->restore(
                  lilv_instance_get_handle(plugin->instance),
                  [](LV2_State_Handle h, uint32_t key, size_t* size, uint32_t* type,
                     uint32_t* flags) -> const void* {
                      // Static, because the pointer returned must stay valid after the callback
                      // ends.
                      static const int32_t version = 1, program = 20;
                      auto* k = static_cast<Keys*>(h);
                      *size = 4;
                      *type = k->atomInt;
                      *flags = 0;
                      // A null return means that the state has no such property, so this state
                      // holds just a version and a program.
                      return key == k->version ? &version : key == k->program ? &program : nullptr;
                  },
                  &keys, 0, nullptr),
              LV2_STATE_SUCCESS);
    pump(2);
    ASSERT_FALSE(host.writes.empty());
    auto& fx =
        static_cast<vorlex::lv2::Plugin*>(lilv_instance_get_handle(plugin->instance))->host();
    // Each written value must equal the effect's current parameter, converted to the port's own
    // range, whatever the order of the writes.
    for (const PortWrite& w : host.writes) {
        const int32_t id = (int32_t)vorlex::lv2::portControl(w.port);
        ASSERT_LT(id, (int32_t)vorlex::lv2::kNumControls);
        float natural = 0;
        vorlex::adapter::hostValueFromVst(fx, id, fx.getParameter(id), natural);
        EXPECT_EQ(w.value, natural) << "port " << w.port;
    }
    // Program 20 sets trigger 1 and clears trigger 5.
    bool wrote24 = false;
    // The loop above checks only the writes that came and cannot notice a missing one, so one
    // expected write is looked for by port and value.
    for (const PortWrite& w : host.writes) {
        wrote24 = wrote24 || (w.port == vorlex::lv2::kPortFirstControl + 24 && w.value == 1.0f);
    }
    EXPECT_TRUE(wrote24);
}

TEST_F(Lv2Ui, ClosesReopensAndClosesWhileTheAudioRuns) {
    ASSERT_NE(open(), nullptr);
    pump();
    // Only one editor per instance: a second UI is refused.
    LV2UI_Handle first = handle;
    // open() overwrites the handle, so the first one is set aside and put back; without that,
    // close() could not clean up the first UI.
    handle = nullptr;
    EXPECT_EQ(open(), nullptr);
    handle = first;
    close();
    ASSERT_NE(open(), nullptr);
    pump();

    std::atomic<bool> stop{false};
    std::thread audio([&] {
        std::vector<float> l, r;
        testSignal(256, l, r);
        Instance& p = *plugin;
        std::vector<float> outL(256), outR(256);
        // The buffers belong to this thread and are connected before the first run; they outlive
        // the loop that uses them.
        lilv_instance_connect_port(p.instance, vorlex::lv2::kPortInL, l.data());
        lilv_instance_connect_port(p.instance, vorlex::lv2::kPortInR, r.data());
        lilv_instance_connect_port(p.instance, vorlex::lv2::kPortOutL, outL.data());
        lilv_instance_connect_port(p.instance, vorlex::lv2::kPortOutR, outR.data());
        int n = 0;
        while (!stop.load()) {
            p.controls[24 + n % 16] = (float)(n % 2); // automation on the audio thread
            lilv_instance_run(p.instance, 256);
            ++n;
        }
    });
    // Each round starts and ends with an open UI, so the pump after the loop has a valid handle.
    for (int round = 0; round < 3; ++round) {
        pump(5);
        close();
        ASSERT_NE(open(), nullptr);
    }
    pump(5);
    close();
    stop.store(true);
    // The thread must end before TearDown frees the plug-in that it runs.
    audio.join();
}

TEST_F(Lv2Ui, WithoutInstanceAccessTheUiIsRefused) {
    EXPECT_EQ(open(false), nullptr);
}

TEST_F(Lv2Ui, AProgramChosenInTheEditorMovesThePorts) {
    ASSERT_NE(open(), nullptr);
    pump();
    auto& fx =
        static_cast<vorlex::lv2::Plugin*>(lilv_instance_get_handle(plugin->instance))->host();
    ASSERT_EQ(fx.program(), 0);
    host.writes.clear();
    click(618, 22); // the next-program arrow
    ASSERT_EQ(fx.program(), 1);
    // No audio block runs in this test, so the writes must come from the click and the idle rounds
    // alone.
    ASSERT_FALSE(host.writes.empty());
    for (const PortWrite& w : host.writes) {
        const int32_t id = (int32_t)vorlex::lv2::portControl(w.port);
        float natural = 0;
        vorlex::adapter::hostValueFromVst(fx, id, fx.getParameter(id), natural);
        EXPECT_EQ(w.value, natural) << "port " << w.port;
    }
}

// A host may destroy its window before it closes the UI: no X error may end it.
TEST_F(Lv2Ui, ClosingAfterTheHostDestroyedItsWindowIsHarmless) {
    ASSERT_NE(open(), nullptr);
    pump();
    // Destroying the parent takes the editor's window with it, and the sync makes sure that this
    // has happened before the UI is idled again.
    XDestroyWindow(dpy, parent);
    XSync(dpy, False);
    // Zero tells TearDown that there is no window left to destroy.
    parent = 0;
    pump(3);
    close();
    // The new window goes into the fixture's parent, where open() finds it and TearDown destroys
    // it.
    ASSERT_NE(parent = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 800, 400, 0, 0, 0),
              0u);
    XMapWindow(dpy, parent);
    XSync(dpy, False);
    EXPECT_NE(open(), nullptr); // and the editor opens again in a new window
    pump(3);
}
