// SPDX-License-Identifier: MIT
// A small CLAP host for tests: opens a module with dlopen, reaches it only
// through clap_entry, and records what the plug-in asks of it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "editions/clap/clap_abi.h"

// Events laid out as a host would hand them over, each a self-contained blob.
class EventList {
public:
    EventList();
    EventList(const EventList& other);
    EventList& operator=(const EventList&) = delete;

    EventList& add(const void* event, uint32_t size);
    EventList& param(uint32_t time, clap_id id, double value, uint16_t space = 0);
    EventList& note(uint32_t time, uint16_t type, int16_t key, double velocity,
                    int16_t channel = 0);
    EventList& midi(uint32_t time, uint8_t status, uint8_t d1, uint8_t d2);
    EventList& transport(uint32_t time, const clap_event_transport& t);
    void clear();
    uint32_t size() const { return static_cast<uint32_t>(offsets.size()); }
    const clap_event_header* at(uint32_t i) const;
    const clap_input_events* input() const { return &list; }

private:
    std::vector<uint64_t> storage; // 8-byte aligned blobs
    std::vector<size_t> offsets;   // in bytes
    clap_input_events list;
};

// Output events copied as the plug-in pushes them.
struct OutputEvents {
    OutputEvents();
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;
    struct Event {
        uint16_t type;
        uint32_t flags;
        clap_id id;
        double value;
    };
    std::vector<Event> events;
    size_t capacity = 1 << 20; // refuse pushes beyond this many
    clap_output_events list;
};

// Marks the calling thread as the audio thread for the host's thread-check while it lives.
struct ClapAudioThread {
    ClapAudioThread();
    ~ClapAudioThread();
};

// A transport at a beat position, playing at `tempo`.
clap_event_transport makeTransport(double beats, double tempo, bool playing = true,
                                   uint32_t time = 0);

class ClapTestHost {
public:
    struct Options {
        bool params = true, gui = true, timer = true, fd = true, threadCheck = true,
             presetLoad = true, state = true, log = true;
        clap_version version = {1, 2, 10};
    };

    ClapTestHost();
    ~ClapTestHost(); // destroys the plug-in, deinits the entry, unloads
    ClapTestHost(const ClapTestHost&) = delete;
    ClapTestHost& operator=(const ClapTestHost&) = delete;

    bool load(const std::string& path, std::string* error = nullptr);
    const clap_plugin_entry* entry() const { return entryPtr; }
    const void* factory(const char* id) const;
    // Creates and inits the plug-in (the first one becomes plugin()).
    const clap_plugin* create(const char* id = "com.halvane.vorlex");
    void destroy();
    const clap_plugin* plugin() const { return instance; }
    template <typename T> const T* ext(const char* id) const {
        return instance ? static_cast<const T*>(instance->get_extension(instance, id)) : nullptr;
    }

    // Lifecycle helpers.
    bool activate(double rate = 44100, uint32_t maxFrames = 512);
    void deactivate();
    // Runs one block on the "audio thread" (thread-check says so inside it).
    clap_process_status process(const std::vector<std::vector<float>>& in,
                                std::vector<std::vector<float>>& out, const EventList& events,
                                const clap_event_transport* transport, OutputEvents* out_events,
                                uint32_t frames);
    clap_process_status processRaw(const clap_process& p);
    void flush(const EventList& events, OutputEvents& out);
    void reset();
    double value(clap_id id) const;

    Options options;
    clap_host host{};

    // What the plug-in asked for.
    std::vector<uint32_t> rescans;
    int flushRequests = 0;
    int callbacksRequested = 0;
    std::vector<std::pair<uint32_t, uint32_t>> resizes;
    struct Timer {
        clap_id id;
        uint32_t period;
    };
    std::vector<Timer> timers;
    std::vector<int> fds;
    struct PresetNotice {
        bool error;
        uint32_t kind;
        bool hasLocation;
        std::string key;
    };
    std::vector<PresetNotice> presetNotices;

    // Calls timers, readable fds and the main-thread callback, as a host's loop does.
    void runTimers();
    bool useTimers = true;

private:
    static const void* hostExtension(const clap_host* h, const char* id);
    static ClapTestHost* self(const clap_host* h) {
        return static_cast<ClapTestHost*>(h->host_data);
    }

    void* module = nullptr;
    const clap_plugin_entry* entryPtr = nullptr;
    bool entryInited = false;
    const clap_plugin* instance = nullptr;
    bool active = false;
    bool processing = false;
    clap_id nextTimer = 1;
};
