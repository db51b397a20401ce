// SPDX-License-Identifier: MIT
// The LV2 X11 UI: the effect's own editor, opened in a window of ours inside
// the host's parent window. It reaches the effect through instance-access;
// edits go back to the host as port writes so that it records automation.
#include "editions/adapter/host_values.h"
#include "editions/lv2/lv2_plugin.h"

#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace vorlex::lv2 {
namespace {

const void* feature(const LV2_Feature* const* features, const char* uri) {
    for (int i = 0; features && features[i]; ++i) {
        if (features[i]->URI && std::strcmp(features[i]->URI, uri) == 0) {
            return features[i]->data;
        }
    }
    return nullptr;
}

std::vector<Window> children(Display* display, Window window) {
    Window root = 0, up = 0, *list = nullptr;
    unsigned count = 0;
    std::vector<Window> out;
    if (XQueryTree(display, window, &root, &up, &list, &count) && list) {
        out.assign(list, list + count);
        XFree(list);
    }
    return out;
}

class Ui : public UiLink {
public:
    Plugin* plugin = nullptr;
    LV2UI_Write_Function write = nullptr;
    LV2UI_Controller controller = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2UI_Resize* resize = nullptr;
    Window window = 0;              // the editor's own window inside the host's
    float known[kNumControls] = {}; // what the host's ports hold, as far as we know
    int32_t lastProgram = -1;

    ~Ui() override {
        if (plugin) {
            plugin->attachUi(nullptr);
            plugin->host().closeEditor(); // the editor's window goes with it
        }
    }

    void writePort(int32_t index, float natural) {
        known[index] = natural;
        write(controller, controlPort((uint32_t)index), sizeof(float), 0, &natural);
    }

    void automate(int32_t index, float vstValue) override {
        float natural = 0;
        if (index < 0 || index >= (int32_t)kNumControls ||
            !adapter::hostValueFromVst(plugin->host(), index, vstValue, natural)) {
            return;
        }
        writePort(index, natural);
    }
    void beginEdit(int32_t index) override {
        if (touch && index >= 0 && index < (int32_t)kNumControls) {
            touch->touch(touch->handle, controlPort((uint32_t)index), true);
        }
    }
    void endEdit(int32_t index) override {
        if (touch && index >= 0 && index < (int32_t)kNumControls) {
            touch->touch(touch->handle, controlPort((uint32_t)index), false);
        }
    }
    bool sizeWindow(int32_t width, int32_t height) override {
        // The editor sizes its own window; the host sizes the room around it.
        if (!resize || width <= 0 || height <= 0 || width > 16384 || height > 16384) {
            return false;
        }
        return resize->ui_resize(resize->handle, width, height) == 0;
    }

    int idle() {
        // Many values changed inside the effect (a state, a program chosen in
        // the editor): the ports follow.
        const int32_t program = plugin->host().program();
        const bool newProgram = program != lastProgram;
        lastProgram = program;
        if (plugin->takeDisplayUpdate() || newProgram) {
            for (uint32_t i = 0; i < kNumControls; ++i) {
                const float n = plugin->naturalValue(i);
                if (n != known[i]) {
                    writePort((int32_t)i, n);
                }
            }
        }
        plugin->host().idleEditor();
        return 0;
    }

    void portEvent(uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
        // The effect hears of the value from run(); here we only note it.
        const uint32_t control = portControl(port);
        if (format == 0 && size == sizeof(float) && buffer && control < kNumControls) {
            std::memcpy(&known[control], buffer, sizeof(float));
        }
    }
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller,
                         LV2UI_Widget* widget, const LV2_Feature* const* features) {
    if (!write || !widget || (pluginUri && std::strcmp(pluginUri, kPluginUri) != 0)) {
        return nullptr;
    }
    auto* plugin = (Plugin*)feature(features, LV2_INSTANCE_ACCESS_URI);
    const void* parent = feature(features, LV2_UI__parent);
    if (!plugin || plugin->magic() != Plugin::kMagic || !parent) {
        return nullptr;
    }
    if (plugin->host().editorOpen()) {
        return nullptr; // one editor per instance
    }

    auto* ui = new (std::nothrow) Ui();
    if (!ui) {
        return nullptr;
    }
    ui->write = write;
    ui->controller = controller;
    ui->touch = (const LV2UI_Touch*)feature(features, LV2_UI__touch);
    ui->resize = (const LV2UI_Resize*)feature(features, LV2_UI__resize);

    auto* map = (LV2_URID_Map*)feature(features, LV2_URID__map);
    auto* options = (const LV2_Options_Option*)feature(features, LV2_OPTIONS__options);
    if (map && options) {
        const LV2_URID scale = map->map(map->handle, LV2_UI__scaleFactor);
        const LV2_URID floatType = map->map(map->handle, LV2_ATOM__Float);
        for (const LV2_Options_Option* o = options; o->key; ++o) {
            if (o->key == scale && o->type == floatType && o->value) {
                plugin->host().setEditorScale(*(const float*)o->value);
            }
        }
    }

    adapter::EffectHost& host = plugin->host();
    int32_t width = 0, height = 0;
    if (!host.editorSize(width, height)) {
        delete ui;
        return nullptr;
    }
    for (uint32_t i = 0; i < kNumControls; ++i) {
        ui->known[i] = plugin->naturalValue(i);
    }
    // The editor opens its window right in the host's; that window is our widget.
    // Nothing of ours is left in the host's window to clean up, so a host that
    // destroys its window first leaves us nothing to fail on.
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        delete ui;
        return nullptr;
    }
    const Window parentWindow = (Window)(uintptr_t)parent;
    const std::vector<Window> before = children(display, parentWindow);
    if (!host.openEditor((void*)(uintptr_t)parentWindow)) {
        XCloseDisplay(display);
        delete ui;
        return nullptr;
    }
    XSync(display, False);
    for (Window w : children(display, parentWindow)) {
        if (std::find(before.begin(), before.end(), w) == before.end()) {
            ui->window = w;
        }
    }
    XCloseDisplay(display);
    if (!ui->window) {
        host.closeEditor();
        delete ui;
        return nullptr;
    }
    ui->plugin = plugin;
    ui->lastProgram = host.program();
    plugin->attachUi(ui);
    if (ui->resize) {
        ui->resize->ui_resize(ui->resize->handle, width, height);
    }
    *widget = (LV2UI_Widget)(uintptr_t)ui->window;
    return ui;
}

void cleanup(LV2UI_Handle h) {
    delete static_cast<Ui*>(h);
}

void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t format, const void* buffer) {
    static_cast<Ui*>(h)->portEvent(port, size, format, buffer);
}

int idle(LV2UI_Handle h) {
    return static_cast<Ui*>(h)->idle();
}

const LV2UI_Idle_Interface kIdle = {idle};

const void* extensionData(const char* uri) {
    if (uri && std::strcmp(uri, LV2_UI__idleInterface) == 0) {
        return &kIdle;
    }
    return nullptr;
}

const LV2UI_Descriptor kUiDescriptor = {kUiUri, instantiate, cleanup, portEvent, extensionData};

} // namespace
} // namespace vorlex::lv2

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    return index == 0 ? &vorlex::lv2::kUiDescriptor : nullptr;
}
