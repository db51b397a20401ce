// SPDX-License-Identifier: MIT
#include "tests/clap/clap_test_host.h"

#include <cmath>
#include <dlfcn.h>
#include <poll.h>
#include <thread>

namespace {

// Plays the host's part for a plugin under test: it loads the module, creates and activates an
// instance, feeds it blocks and answers its callbacks. Events going in are packed by EventList and
// those coming out are gathered by OutputEvents; their C callbacks find the owning object through
// ctx. No second thread is started: ClapAudioThread sets this flag for its scope, and the thread
// check extension reports it to the plugin. The order is load, create, activate, process, and
// teardown runs backwards through the same stages.
thread_local bool tAudioThread = false;
// Set during static initialization, so the thread that runs it is the one reported as main.
std::thread::id gMainThread = std::this_thread::get_id();

} // namespace

ClapAudioThread::ClapAudioThread() {
    tAudioThread = true;
}
// Clears the flag instead of restoring its earlier value, so scopes must not nest: the end of an
// inner one would also end the outer one's audio role.
ClapAudioThread::~ClapAudioThread() {
    tAudioThread = false;
}
using AudioScope = ClapAudioThread;

// ---------------------------------------------------------------- events

EventList::EventList() {
    // The callbacks reach the events through this pointer, so it has to follow the object's own
    // address.
    list.ctx = this;
    list.size = [](const clap_input_events* l) {
        return static_cast<const EventList*>(l->ctx)->size();
    };
    list.get = [](const clap_input_events* l, uint32_t i) {
        return static_cast<const EventList*>(l->ctx)->at(i);
    };
}

// Delegates to the default constructor so that ctx points at the copy. Copying list as well would
// leave the copy reading the other object's events.
EventList::EventList(const EventList& other) : EventList() {
    storage = other.storage;
    offsets = other.offsets;
}

EventList& EventList::add(const void* event, uint32_t size) {
    // Storage grows in 8-byte words, which keeps each event aligned for the cast in at(). A
    // 20-byte event takes (20 + 7) / 8 = 3 words, so the next one starts 24 bytes later.
    const size_t at = storage.size() * 8;
    storage.resize(storage.size() + (size + 7) / 8);
    std::memcpy(reinterpret_cast<uint8_t*>(storage.data()) + at, event, size);
    // Offsets are kept instead of pointers because a later resize may move the storage.
    offsets.push_back(at);
    return *this;
}

EventList& EventList::param(uint32_t time, clap_id id, double value, uint16_t space) {
    clap_event_param_value e{};
    e.header = {sizeof e, time, space, CLAP_EVENT_PARAM_VALUE, 0};
    e.param_id = id;
    // In CLAP, -1 is a wildcard: the change applies to the whole parameter and not to one note,
    // port, channel or key.
    e.note_id = -1;
    e.port_index = e.channel = e.key = -1;
    e.value = value;
    return add(&e, sizeof e);
}

EventList& EventList::note(uint32_t time, uint16_t type, int16_t key, double velocity,
                           int16_t channel) {
    clap_event_note e{};
    e.header = {sizeof e, time, 0, type, 0};
    e.note_id = -1;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return add(&e, sizeof e);
}

EventList& EventList::midi(uint32_t time, uint8_t status, uint8_t d1, uint8_t d2) {
    clap_event_midi e{};
    e.header = {sizeof e, time, 0, CLAP_EVENT_MIDI, 0};
    e.port_index = 0;
    e.data[0] = status;
    e.data[1] = d1;
    e.data[2] = d2;
    return add(&e, sizeof e);
}

EventList& EventList::transport(uint32_t time, const clap_event_transport& t) {
    clap_event_transport e = t;
    // Replaces the header of the copy, so the event's time is the argument and not the one stored
    // in t.
    e.header = {sizeof e, time, 0, CLAP_EVENT_TRANSPORT, 0};
    return add(&e, sizeof e);
}

void EventList::clear() {
    storage.clear();
    offsets.clear();
}

// An index past the end gives null. The pointer is valid only until the next add or clear, as both
// may move or drop the storage.
const clap_event_header* EventList::at(uint32_t i) const {
    if (i >= offsets.size()) {
        return nullptr;
    }
    return reinterpret_cast<const clap_event_header*>(
        reinterpret_cast<const uint8_t*>(storage.data()) + offsets[i]);
}

OutputEvents::OutputEvents() {
    list.ctx = this;
    list.try_push = [](const clap_output_events* l, const clap_event_header* e) {
        auto* self = static_cast<OutputEvents*>(l->ctx);
        // Returning false tells the plugin the queue is full, so a small capacity lets a test
        // exercise that path.
        if (!e || self->events.size() >= self->capacity) {
            return false;
        }
        // Events of other types, or ones too short for their type, are still recorded, with an
        // invalid id and value 0. The size is checked before each cast so no field beyond the
        // event is read.
        Event out{e->type, e->flags, CLAP_INVALID_ID, 0};
        if (e->type == CLAP_EVENT_PARAM_VALUE && e->size >= sizeof(clap_event_param_value)) {
            const auto* p = reinterpret_cast<const clap_event_param_value*>(e);
            out.id = p->param_id;
            out.value = p->value;
        } else if ((e->type == CLAP_EVENT_PARAM_GESTURE_BEGIN ||
                    e->type == CLAP_EVENT_PARAM_GESTURE_END) &&
                   e->size >= sizeof(clap_event_param_gesture)) {
            out.id = reinterpret_cast<const clap_event_param_gesture*>(e)->param_id;
        }
        self->events.push_back(out);
        return true;
    };
}

clap_event_transport makeTransport(double beats, double tempo, bool playing, uint32_t time) {
    clap_event_transport t{};
    t.header = {sizeof t, time, 0, CLAP_EVENT_TRANSPORT, 0};
    // The seconds timeline is not flagged, so the plugin has only beats to take its position from.
    t.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_BEATS_TIMELINE |
              CLAP_TRANSPORT_HAS_TIME_SIGNATURE | (playing ? CLAP_TRANSPORT_IS_PLAYING : 0u);
    // Beats travel as fixed point, scaled by CLAP_BEATTIME_FACTOR and rounded to the nearest step.
    t.song_pos_beats = static_cast<clap_beattime>(std::llround(beats * CLAP_BEATTIME_FACTOR));
    t.tempo = tempo;
    // Assumes four beats to a bar, matching the 4/4 signature below. At beat 5.5 the bar starts at
    // floor(1.375) * 4 = 4 and its number is 1; floor also keeps negative positions in the right
    // bar, so beat -1 falls in bar -1.
    const double barStart = std::floor(beats / 4.0) * 4.0;
    t.bar_start = static_cast<clap_beattime>(std::llround(barStart * CLAP_BEATTIME_FACTOR));
    t.bar_number = static_cast<int32_t>(barStart / 4.0);
    t.tsig_num = 4;
    t.tsig_denom = 4;
    return t;
}

// ---------------------------------------------------------------- host

ClapTestHost::ClapTestHost() {
    host.version = {1, 2, 10};
    host.host_data = this;
    host.name = "Vorlex CLAP test host";
    host.vendor = "Halvane";
    host.url = "";
    host.version_text = "1.0";
    host.get_extension = &ClapTestHost::hostExtension;
    host.request_restart = [](const clap_host*) {};
    host.request_process = [](const clap_host*) {};
    // Only counts the request; runTimers later delivers it.
    host.request_callback = [](const clap_host* h) { ++self(h)->callbacksRequested; };
}

// The instance goes first, then the entry, then the module, because each step calls code belonging
// to the next. Only the instance kept by create is destroyed here.
ClapTestHost::~ClapTestHost() {
    destroy();
    if (entryInited) {
        entryPtr->deinit();
    }
    if (module) {
        dlclose(module);
    }
}

bool ClapTestHost::load(const std::string& path, std::string* error) {
    // Kept mapped after dlclose, as most hosts do: unloading would also unload the
    // module's cairo and pixman with their process-wide caches, which leak checks
    // then report as lost.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!module) {
        if (error) {
            *error = dlerror();
        }
        return false;
    }
    // On this and the later failures the module stays open, and the destructor closes it.
    entryPtr = static_cast<const clap_plugin_entry*>(dlsym(module, "clap_entry"));
    if (!entryPtr) {
        if (error) {
            *error = "no clap_entry";
        }
        return false;
    }
    // The version is tested first, so init is not called on an incompatible entry. Only a
    // successful init sets entryInited, which is what makes the destructor call deinit.
    if (!clap_version_is_compatible(entryPtr->version) || !entryPtr->init(path.c_str())) {
        if (error) {
            *error = "entry refused";
        }
        return false;
    }
    entryInited = true;
    return true;
}

const void* ClapTestHost::factory(const char* id) const {
    return entryPtr ? entryPtr->get_factory(id) : nullptr;
}

const clap_plugin* ClapTestHost::create(const char* id) {
    // Copied on each create, so a test can change options.version beforehand to pose as another
    // host version.
    host.version = options.version;
    const auto* f = static_cast<const clap_plugin_factory*>(factory(CLAP_PLUGIN_FACTORY_ID));
    if (!f) {
        return nullptr;
    }
    const clap_plugin* p = f->create_plugin(f, &host, id);
    if (!p) {
        return nullptr;
    }
    // A plugin whose init fails must still be destroyed, and it never becomes the kept instance.
    if (!p->init(p)) {
        p->destroy(p);
        return nullptr;
    }
    // The first instance is the one the other methods drive. Further ones are only returned, so
    // the caller has to destroy them before this host goes away.
    if (!instance) {
        instance = p;
    }
    return p;
}

void ClapTestHost::destroy() {
    if (!instance) {
        return;
    }
    deactivate();
    instance->destroy(instance);
    instance = nullptr;
}

// If start_processing refuses, the result is false but active stays true, so deactivate still
// undoes the activation.
bool ClapTestHost::activate(double rate, uint32_t maxFrames) {
    if (!instance->activate(instance, rate, 1, maxFrames)) {
        return false;
    }
    active = true;
    // Opened only after activate, which CLAP places on the main thread while start_processing
    // belongs on the audio thread.
    AudioScope audio;
    processing = instance->start_processing(instance);
    return processing;
}

void ClapTestHost::deactivate() {
    if (processing) {
        // The scope closes before the deactivate call below, which is again a main thread call.
        // Clearing both flags makes a second deactivate do nothing.
        AudioScope audio;
        instance->stop_processing(instance);
        processing = false;
    }
    if (active) {
        instance->deactivate(instance);
        active = false;
    }
}

clap_process_status ClapTestHost::process(const std::vector<std::vector<float>>& in,
                                          std::vector<std::vector<float>>& out,
                                          const EventList& events,
                                          const clap_event_transport* transport,
                                          OutputEvents* outEvents, uint32_t frames) {
    // Output is resized and zeroed on each call, so nothing from an earlier block remains. The
    // input needs two channels of at least frames samples, which is not checked.
    out.assign(2, std::vector<float>(frames, 0.f));
    float* inPtr[2] = {const_cast<float*>(in[0].data()), const_cast<float*>(in[1].data())};
    float* outPtr[2] = {out[0].data(), out[1].data()};
    clap_audio_buffer inBuf{inPtr, nullptr, 2, 0, 0};
    clap_audio_buffer outBuf{outPtr, nullptr, 2, 0, 0};
    // Gives the plugin a working queue when the caller passes none; its events are dropped on
    // return.
    OutputEvents sink;
    clap_process p{};
    // In CLAP, -1 means the host offers no steady time.
    p.steady_time = -1;
    p.frames_count = frames;
    p.transport = transport;
    p.audio_inputs = &inBuf;
    p.audio_outputs = &outBuf;
    p.audio_inputs_count = 1;
    p.audio_outputs_count = 1;
    p.in_events = events.input();
    p.out_events = outEvents ? &outEvents->list : &sink.list;
    return processRaw(p);
}

clap_process_status ClapTestHost::processRaw(const clap_process& p) {
    AudioScope audio;
    return instance->process(instance, &p);
}

void ClapTestHost::flush(const EventList& events, OutputEvents& out) {
    const auto* params = ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    AudioScope audio; // flush runs where process would
    params->flush(instance, events.input(), &out.list);
}

void ClapTestHost::reset() {
    AudioScope audio;
    instance->reset(instance);
}

double ClapTestHost::value(clap_id id) const {
    // This value marks a failed read. It is returned again below because the plugin may have
    // written v before refusing.
    double v = -12345;
    const auto* params = ext<clap_plugin_params>(CLAP_EXT_PARAMS);
    if (!params || !params->get_value(instance, id, &v)) {
        return -12345;
    }
    return v;
}

void ClapTestHost::runTimers() {
    const auto* timer = ext<clap_plugin_timer_support>(CLAP_EXT_TIMER_SUPPORT);
    // Loops over a copy because a callback may register or remove timers, which would invalidate
    // the iteration. Each timer fires once per call whatever its period, and one removed during
    // the pass still fires in it.
    for (const Timer& t : std::vector<Timer>(timers)) {
        if (timer && useTimers) {
            timer->on_timer(instance, t.id);
        }
    }
    const auto* fd = ext<clap_plugin_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);
    for (int f : std::vector<int>(fds)) {
        pollfd p{f, POLLIN, 0};
        // A zero timeout makes poll return at once, so on_fd runs only for descriptors that are
        // already ready.
        if (fd && poll(&p, 1, 0) > 0) {
            fd->on_fd(instance, f, CLAP_POSIX_FD_READ);
        }
    }
    if (callbacksRequested > 0) {
        // Cleared before the call, so a request made inside on_main_thread is kept for the next
        // run. Several pending requests lead to a single call.
        callbacksRequested = 0;
        instance->on_main_thread(instance);
    }
}

const void* ClapTestHost::hostExtension(const clap_host* h, const char* id) {
    ClapTestHost* s = self(h);
    const Options& o = s->options;
    // The tables are static and shared by all hosts; their lambdas capture nothing and find the
    // right host through h. They are also outside the options, which decide only whether a table
    // is handed out.
    static const clap_host_params params = {
        [](const clap_host* h, uint32_t flags) { self(h)->rescans.push_back(flags); },
        [](const clap_host*, clap_id, uint32_t) {},
        [](const clap_host* h) { ++self(h)->flushRequests; }};
    static const clap_host_gui gui = {[](const clap_host*) {},
                                      [](const clap_host* h, uint32_t w, uint32_t hh) {
                                          // Records the requested size and grants it, so a test
                                          // can inspect what was asked for.
                                          self(h)->resizes.emplace_back(w, hh);
                                          return true;
                                      },
                                      [](const clap_host*) { return true; },
                                      [](const clap_host*) { return true; },
                                      [](const clap_host*, bool) {}};
    static const clap_host_timer_support timer = {
        [](const clap_host* h, uint32_t period, clap_id* id) {
            ClapTestHost* s = self(h);
            *id = s->nextTimer++;
            // Ids come from a counter that only grows here, so a removed timer's id is not given
            // out again by this callback.
            s->timers.push_back({*id, period});
            return true;
        },
        [](const clap_host* h, clap_id id) {
            auto& t = self(h)->timers;
            for (size_t i = 0; i < t.size(); ++i) {
                if (t[i].id == id) {
                    // Returns right after erasing, so the shifted indices are never used.
                    t.erase(t.begin() + static_cast<long>(i));
                    return true;
                }
            }
            return false;
        }};
    static const clap_host_posix_fd_support fd = {
        [](const clap_host* h, int fd, uint32_t) {
            self(h)->fds.push_back(fd);
            return true;
        },
        [](const clap_host*, int, uint32_t) { return true; },
        [](const clap_host* h, int fd) {
            auto& f = self(h)->fds;
            for (size_t i = 0; i < f.size(); ++i) {
                if (f[i] == fd) {
                    f.erase(f.begin() + static_cast<long>(i));
                    return true;
                }
            }
            return false;
        }};
    // Both answers describe the calling thread: the first compares its id, the second reads the
    // flag set by ClapAudioThread.
    static const clap_host_thread_check threads = {
        [](const clap_host*) { return std::this_thread::get_id() == gMainThread; },
        [](const clap_host*) { return tAudioThread; }};
    static const clap_host_preset_load presets = {
        [](const clap_host* h, uint32_t kind, const char* location, const char* key, int32_t,
           const char*) {
            // True marks a load error and false, below, a finished load. The location is reduced
            // to whether it was given, and a null key becomes an empty string, since std::string
            // cannot be built from null.
            self(h)->presetNotices.push_back({true, kind, location != nullptr, key ? key : ""});
        },
        [](const clap_host* h, uint32_t kind, const char* location, const char* key) {
            self(h)->presetNotices.push_back({false, kind, location != nullptr, key ? key : ""});
        }};
    static const clap_host_state state = {[](const clap_host*) {}};
    static const clap_host_log log = {[](const clap_host*, int32_t, const char*) {}};
    // Must come before the std::string below, which cannot take null.
    if (!id) {
        return nullptr;
    }
    const std::string name = id;
    // With its option off, a known extension falls through to the final null, so the plugin sees a
    // host that lacks it.
    if (name == CLAP_EXT_PARAMS && o.params) {
        return &params;
    }
    if (name == CLAP_EXT_GUI && o.gui) {
        return &gui;
    }
    if (name == CLAP_EXT_TIMER_SUPPORT && o.timer) {
        return &timer;
    }
    if (name == CLAP_EXT_POSIX_FD_SUPPORT && o.fd) {
        return &fd;
    }
    if (name == CLAP_EXT_THREAD_CHECK && o.threadCheck) {
        return &threads;
    }
    if (name == CLAP_EXT_PRESET_LOAD && o.presetLoad) {
        return &presets;
    }
    if (name == CLAP_EXT_STATE && o.state) {
        return &state;
    }
    if (name == CLAP_EXT_LOG && o.log) {
        return &log;
    }
    return nullptr;
}
