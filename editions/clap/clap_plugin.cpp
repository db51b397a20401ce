// SPDX-License-Identifier: MIT
// One CLAP instance of the effect, on the adapter core. The host's main thread
// owns setup, parameters' infos and texts, state, presets and the editor; its
// audio thread owns process and, while active, flush.
#include "editions/clap/clap_plugin.h"

#include <array>
#include <atomic>
#include <cassert>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "editions/adapter/effect_host.h"
#include "editions/adapter/host_values.h"
#include "editions/adapter/text_match.h"
#include "editions/clap/clap_x11.h"
#include "programs/vorlex_program.h"

namespace vorlex::clap {
namespace {

using adapter::sameIgnoringCase;
using adapter::trimmed;

using adapter::EffectHost;
using adapter::Transport;

// Wraps one effect instance behind CLAP's C tables, whose lambdas recover the Plugin from
// plugin_data and forward to its methods. In a block, process first hands waiting editor messages
// to the host, then takes the transport and the input events, renders, and last reports parameters
// the effect changed itself. Main-thread edits reach the host through OutQueue, which process and
// flush empty. init has to succeed first, as it creates core and fills infos; activate must then
// precede start_processing, which opens the frame limit that process checks.
constexpr uint32_t kIdlePeriodMs = 33;
constexpr int32_t kMaxParameterSplits = 64;  // per block
constexpr uint32_t kStateMagic = 0x53435856; // "VXCS" little-endian
// 1: the original bank chunk; 2: the chunk with its extension for the
// appended parameters. Both load.
constexpr uint32_t kStateVersion = 2;
constexpr uint32_t kOriginalStateVersion = 1;
// Bounds the buffer that loadState allocates from a size read out of the stream, before the
// checksum has been verified. saveState applies the same limit, so it writes nothing that
// loadState would refuse for its size.
constexpr uint32_t kMaxStatePayload = 1u << 20;

// The editor's and MIDI learn's messages for the host, lock-free from one
// producer (the main thread) to one consumer (process or flush).
struct OutMessage {
    uint16_t type; // CLAP_EVENT_PARAM_GESTURE_BEGIN, _END or _VALUE
    clap_id id;
    double value;
};

// A ring whose counters run freely and wrap at 2^32. Unsigned subtraction still gives the fill
// across the wrap: write 2 and read 4294967295 make 3 messages. Masking a counter gives its slot,
// which works only while kSize is a power of two.
class OutQueue {
public:
    static constexpr uint32_t kSize = 1024; // a power of two
    bool push(const OutMessage& m) {
        const uint32_t w = write.load(std::memory_order_relaxed);
        // Full at 1024 unread messages; the new one is then refused and the older ones stay. The
        // acquire pairs with the release in pop, so a slot is overwritten only after the consumer
        // has finished with it.
        if (w - read.load(std::memory_order_acquire) >= kSize) {
            return false;
        }
        items[w & (kSize - 1)] = m;
        // The release makes the item visible before the new count. With a relaxed store the
        // consumer could see the count and still read the old contents of the slot.
        write.store(w + 1, std::memory_order_release);
        return true;
    }
    // Peeks without removing, so a message the host refuses stays first in line. The pointer holds
    // until pop, after which the producer may reuse the slot.
    const OutMessage* front() const {
        const uint32_t r = read.load(std::memory_order_relaxed);
        if (r == write.load(std::memory_order_acquire)) {
            return nullptr;
        }
        return &items[r & (kSize - 1)];
    }
    void pop() { read.store(read.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    bool empty() const { return front() == nullptr; }

private:
    OutMessage items[kSize];
    std::atomic<uint32_t> write{0};
    std::atomic<uint32_t> read{0};
};

// Values are host values (the parameter description's: natural units, a
// choice's index, a bit count). CLAP has no logarithmic flag, so frequencies
// are plain hertz and a host's generic slider moves through them linearly.
struct ParamInfo {
    std::string name;
    std::string label;
    double min = 0, max = 1, def = 0;
    bool stepped = false;
    bool choice = false;
};

bool isFinite(double v) {
    return std::isfinite(v);
}

// A MIDI 1.0 message's length from its status byte; 0 for what the effect cannot take.
uint32_t midiLength(uint8_t status) {
    // A byte below 0x80 is data. Running status is not resolved here, so a message must carry its
    // own status byte.
    if (status < 0x80) {
        return 0;
    }
    // The low nibble of a channel message is the channel and does not affect the length: 0x93
    // gives 3 bytes and 0xC5 gives 2. Only the 0xF0 group goes on to the second switch, which
    // needs the full byte.
    switch (status & 0xF0) {
    case 0xC0:
    case 0xD0:
        return 2;
    case 0xF0:
        break;
    default:
        return 3;
    }
    switch (status) {
    case 0xF1:
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    case 0xF0:
    case 0xF7:
        return 0; // sysex has its own event type
    default:
        return 1;
    }
}

// The host sees just the embedded plugin struct, and its destroy call deletes this object. As the
// listener of core, it can be called back from inside its own calls into core, which is why queue
// has to find out where a report comes from.
class Plugin : public adapter::EffectListener {
public:
    explicit Plugin(const clap_host* h) : host(h) {
        plugin.desc = &kDescriptor;
        plugin.plugin_data = this;
        plugin.init = [](const clap_plugin* p) { return self(p)->init(); };
        plugin.destroy = [](const clap_plugin* p) { delete self(p); };
        plugin.activate = [](const clap_plugin* p, double rate, uint32_t minFrames,
                             uint32_t maxFrames) {
            return self(p)->activate(rate, minFrames, maxFrames);
        };
        plugin.deactivate = [](const clap_plugin* p) { self(p)->deactivate(); };
        plugin.start_processing = [](const clap_plugin* p) {
            Plugin* s = self(p);
            // Without activate there is no block size to accept, so processing cannot start.
            if (!s->active) {
                return false;
            }
            s->processing.store(true);
            // One more than the largest block lets process do a single comparison: with maxFrames
            // 512 the limit is 513, so 512 frames pass and 513 do not. activate keeps maxFrames at
            // INT32_MAX or less, so the addition cannot wrap.
            s->processFrames.store(s->maxFrames + 1, std::memory_order_relaxed);
            return true;
        };
        plugin.stop_processing = [](const clap_plugin* p) { self(p)->stopProcessing(); };
        plugin.reset = [](const clap_plugin* p) { self(p)->reset(); };
        plugin.process = [](const clap_plugin* p, const clap_process* pr) {
            return self(p)->process(pr);
        };
        plugin.get_extension = [](const clap_plugin* p, const char* id) {
            return self(p)->extension(id);
        };
        plugin.on_main_thread = [](const clap_plugin* p) { self(p)->onMainThread(); };
    }
    ~Plugin() override {
        // The editor goes first, while core and the host's extension pointers can still be used.
        // Detaching the listener then keeps core from calling into a Plugin whose members are
        // being destroyed.
        destroyGui();
        if (core) {
            core->setListener(nullptr);
        }
    }

    clap_plugin plugin{};

private:
    static Plugin* self(const clap_plugin* p) { return static_cast<Plugin*>(p->plugin_data); }
    // Gives null when the host has no such extension. Callers test the pointer and the function
    // they need before each use, since a host may leave either out.
    template <typename T> const T* hostExtension(const char* id) {
        if (!host || !host->get_extension) {
            return nullptr;
        }
        return static_cast<const T*>(host->get_extension(host, id));
    }

    // ------------------------------------------------------------ threads

    bool isMainThread() const {
        // The host's own answer comes first; without its thread check, the thread that called init
        // counts as the main thread.
        if (threadCheck && threadCheck->is_main_thread) {
            return threadCheck->is_main_thread(host);
        }
        return std::this_thread::get_id() == mainThread;
    }
    void assertMain() const {
#ifndef NDEBUG
        // Active only in debug builds and only with a host that offers the check; otherwise a call
        // on the wrong thread goes unnoticed here.
        if (threadCheck && threadCheck->is_main_thread)
            assert(threadCheck->is_main_thread(host));
#endif
    }
    void assertAudio() const {
#ifndef NDEBUG
        if (threadCheck && threadCheck->is_audio_thread)
            assert(threadCheck->is_audio_thread(host));
#endif
    }

    // ------------------------------------------------------------ lifecycle

    bool init() {
        // A repeated call keeps the existing core, with its parameter values and listener.
        if (core) {
            return true;
        }
        // Recorded before the effect exists, because isMainThread compares with it when the effect
        // reports something.
        mainThread = std::this_thread::get_id();
        // The extensions are fetched here and not in the constructor, since CLAP does not allow a
        // plug-in to use the host's callbacks while it is being created.
        threadCheck = hostExtension<clap_host_thread_check>(CLAP_EXT_THREAD_CHECK);
        hostParams = hostExtension<clap_host_params>(CLAP_EXT_PARAMS);
        hostGui = hostExtension<clap_host_gui>(CLAP_EXT_GUI);
        hostTimer = hostExtension<clap_host_timer_support>(CLAP_EXT_TIMER_SUPPORT);
        hostFd = hostExtension<clap_host_posix_fd_support>(CLAP_EXT_POSIX_FD_SUPPORT);
        hostState = hostExtension<clap_host_state>(CLAP_EXT_STATE);
        hostPresetLoad = hostExtension<clap_host_preset_load>(CLAP_EXT_PRESET_LOAD);
        if (!hostPresetLoad) {
            hostPresetLoad = hostExtension<clap_host_preset_load>(CLAP_EXT_PRESET_LOAD_COMPAT);
        }
        assertMain();

        adapter::HostConfig config;
        config.hostProduct = "Vorlex CLAP";
        core = EffectHost::create(&VSTPluginMain, config);
        if (!core || core->numParams() <= 0) {
            return false;
        }
        core->setListener(this);
        readParameterInfos();
        lastProgram = core->program();
        core->changedParameters(); // known holds them all from here
        // Tracking stops at 64 parameters because the changed and touched sets are 64-bit masks,
        // and known has one entry per bit.
        for (int32_t id = 0; id < std::min<int32_t>(core->numParams(), 64); ++id) {
            known[static_cast<size_t>(id)] = core->getParameter(id);
        }
        return true;
    }

    void readParameterInfos() {
        // The smaller of the effect's count and the description table's size, so the loop can
        // index both.
        const int32_t n =
            std::min<int32_t>(core->numParams(), static_cast<int32_t>(kNumVorlexParams));
        infos.assign(static_cast<size_t>(n), ParamInfo{});
        for (int32_t id = 0; id < n; ++id) {
            const VorlexParamDescription& d = kVorlexParams[id];
            ParamInfo& info = infos[static_cast<size_t>(id)];
            info.name = d.name;
            info.label = unitDescription(d.unit).label;
            info.min = hostMin(d);
            info.max = hostMax(d);
            // The default is what a new instance holds (its first program).
            float def = hostMin(d);
            // Reads the current value as the default, so this has to run before anything moves a
            // parameter; init calls it right after creating the effect.
            adapter::hostValueFromVst(*core, id, core->getParameter(id), def);
            // Keeps the default within the announced range even where the conversion to float
            // rounds past an end.
            info.def = std::min(info.max, std::max(info.min, static_cast<double>(def)));
            info.stepped = isStepped(d);
            info.choice = d.kind == kKindChoice;
        }
    }

    // Refuses a second activation without a deactivate between. The rate and block size are set
    // before resume, so the effect starts running with them in place.
    bool activate(double rate, uint32_t minFrames, uint32_t maxFrames) {
        assertMain();
        // A NaN or infinite rate fails isFinite. The upper bound on maxFrames lets process cast
        // its frame count to int32_t without loss.
        if (!core || active || !isFinite(rate) || rate <= 0 || maxFrames < 1 ||
            maxFrames > static_cast<uint32_t>(INT32_MAX) || minFrames > maxFrames) {
            return false;
        }
        core->setSampleRate(rate);
        // The core is told at most kMaxBlockSize, while the maxFrames member keeps the host's
        // figure. process therefore still accepts larger blocks and hands them to core->process
        // whole.
        core->setBlockSize(static_cast<int32_t>(
            std::min<uint32_t>(maxFrames, static_cast<uint32_t>(EffectHost::kMaxBlockSize))));
        core->resume();
        this->maxFrames = maxFrames;
        active = true;
        return true;
    }
    void deactivate() {
        assertMain();
        if (!active) {
            return;
        }
        // Sets the frame limit to 0 before the suspend, so a later process call returns an error
        // instead of running a suspended effect.
        stopProcessing();
        core->suspend();
        active = false;
    }
    void stopProcessing() {
        processFrames.store(0, std::memory_order_relaxed);
        processing.store(false);
    }
    void reset() {
        assertAudio();
        if (!active) {
            return;
        }
        // Suspend clears the filters and capture buffers; nothing there allocates.
        core->suspend();
        core->resume();
    }

    // ------------------------------------------------------------ audio

    static Transport transportFrom(const clap_event_transport& t, double rate) {
        Transport out;
        transportFrom(t, rate, out);
        return out;
    }
    // Every field written once, without a cleared record first.
    static void transportFrom(const clap_event_transport& t, double rate, Transport& out) {
        static constexpr Transport kNone{};
        const uint32_t flags = t.flags;
        out.playing = (flags & CLAP_TRANSPORT_IS_PLAYING) != 0;
        // Positive and finite; NaN fails the first test.
        const bool tempoValid = (flags & CLAP_TRANSPORT_HAS_TEMPO) != 0 && t.tempo > 0 &&
                                t.tempo <= std::numeric_limits<double>::max();
        // The flags tell which fields the host filled in. Where one is missing or out of range,
        // the matching valid flag is false and the field takes its default from kNone.
        out.tempoValid = tempoValid;
        out.tempo = tempoValid ? t.tempo : kNone.tempo;
        const bool beats = (flags & CLAP_TRANSPORT_HAS_BEATS_TIMELINE) != 0;
        out.ppqValid = beats;
        out.barsValid = beats;
        // CLAP gives song positions in fixed point. With the factor of 2^31, a song_pos_beats of 3
        // * 2^30 becomes 1.5 quarter notes.
        const double ppq =
            beats ? static_cast<double>(t.song_pos_beats) / CLAP_BEATTIME_FACTOR : kNone.ppq;
        out.ppq = ppq;
        out.barStartPpq =
            beats ? static_cast<double>(t.bar_start) / CLAP_BEATTIME_FACTOR : kNone.barStartPpq;
        const bool timeSigValid =
            (flags & CLAP_TRANSPORT_HAS_TIME_SIGNATURE) != 0 && t.tsig_num > 0 && t.tsig_denom > 0;
        out.timeSigValid = timeSigValid;
        out.numerator = timeSigValid ? t.tsig_num : kNone.numerator;
        out.denominator = timeSigValid ? t.tsig_denom : kNone.denominator;
        // The seconds timeline wins when there is one. Otherwise the position follows from beats
        // and tempo: 8 quarter notes at 120 BPM are 4 seconds, which is sample 192000 at a rate of
        // 48000.
        if (flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE) {
            out.samplePos = static_cast<double>(t.song_pos_seconds) / CLAP_SECTIME_FACTOR * rate;
        } else if (beats && tempoValid) {
            out.samplePos = ppq * 60.0 / t.tempo * rate;
        } else {
            out.samplePos = kNone.samplePos;
        }
    }

    // The block's transport. Hosts move only the position from block to block: the rest
    // is converted again only when flags, tempo or meter differ from the last block's.
    void blockTransport(const clap_event_transport& t) {
        const double rate = core->sampleRate();
        const double tempo = t.tempo;
        const auto ppq = static_cast<double>(t.song_pos_beats) / CLAP_BEATTIME_FACTOR;
        const auto barStart = static_cast<double>(t.bar_start) / CLAP_BEATTIME_FACTOR;
        // Before the first kept record memo.tempo is NaN, which equals nothing, so the test fails
        // and the block takes the full conversion. All four fields must match, because the copied
        // record holds values derived from each of them.
        if (t.flags == memo.flags && tempo == memo.tempo && t.tsig_num == memo.numerator &&
            t.tsig_denom == memo.denominator) {
            // The last report was the memo's too: only the position moved.
            Transport& out = core->reportMovedTransport(0);
            out = memo.converted;
            out.ppq = ppq;
            out.barStartPpq = barStart;
            // A record is kept only with a valid tempo, so the divisor is positive here. The rate
            // is read anew for each block and not kept in the memo, so a new sample rate takes
            // effect at once.
            out.samplePos = ppq * 60.0 / tempo * rate;
            return;
        }
        // The record is filled in place in the core's own storage; reportNewTransport also decides
        // whether the next block may reuse it.
        reportNewTransport(t, rate, core->reportTransport(0));
    }
    [[gnu::noinline]] void reportNewTransport(const clap_event_transport& t, double rate,
                                              Transport& out) {
        transportFrom(t, rate, out);
        // Only a record whose position comes from beats and tempo alone is kept.
        if (out.ppqValid && out.tempoValid && !(t.flags & CLAP_TRANSPORT_HAS_SECONDS_TIMELINE)) {
            memo = {t.flags, t.tempo, t.tsig_num, t.tsig_denom, out};
        } else {
            // Forgets the older memo. Otherwise a later block could match it although the record
            // reported last was a different one, and the shortcut in blockTransport relies on the
            // two being the same.
            memo.tempo = kNoTempo;
        }
    }

    // One incoming event at `frame` of the block (of no meaning in flush).
    void applyEvent(const clap_event_header* e, int32_t frame, bool timed) {
        // Type numbers have a meaning only within their event space, so an event of a foreign
        // space is dropped before its type is looked at.
        if (!e || e->space_id != CLAP_CORE_EVENT_SPACE_ID) {
            return;
        }
        switch (e->type) {
        case CLAP_EVENT_PARAM_VALUE: {
            // The header states the event's real size. Casting a shorter one would read past its
            // end, so each case below makes the same check before its cast.
            if (e->size < sizeof(clap_event_param_value)) {
                return;
            }
            const auto* p = reinterpret_cast<const clap_event_param_value*>(e);
            // Parameter ids are indices into infos. Non-finite values stop here, before the
            // conversion to the effect's own range.
            if (p->param_id >= infos.size() || !isFinite(p->value)) {
                return;
            }
            float vst = 0;
            if (!adapter::vstFromHostValue(*core, static_cast<int32_t>(p->param_id),
                                           static_cast<float>(p->value), vst)) {
                return;
            }
            // Notes that the host already knows this value, so reportChanged does not send it
            // back. Ids from 64 up have no bit, and shifting by that much would be undefined.
            if (p->param_id < 64) {
                hostTouched |= uint64_t(1) << p->param_id;
            }
            if (timed) {
                // The core splits at every frame with a change; past the limit they share
                // the last split.
                if (frame != lastSplit) {
                    if (splitsUsed < kMaxParameterSplits) {
                        ++splitsUsed;
                        lastSplit = frame;
                    } else {
                        frame = lastSplit;
                    }
                }
                core->addParameterChange(frame, static_cast<int32_t>(p->param_id), vst);
            } else {
                // flush has no block to place the change in, so it takes effect at once.
                core->setParameter(static_cast<int32_t>(p->param_id), vst);
            }
            return;
        }
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE: {
            // Dropped in flush, where a note has no frame to sound at.
            if (!timed || e->size < sizeof(clap_event_note)) {
                return;
            }
            const auto* n = reinterpret_cast<const clap_event_note*>(e);
            if (n->key < 0 || n->key > 127) {
                return;
            }
            // CLAP uses -1 for any channel. That and anything outside 0 to 15 goes to channel 0,
            // which also keeps the status byte below intact.
            const int channel = n->channel >= 0 && n->channel < 16 ? n->channel : 0;
            uint8_t bytes[3];
            if (e->type == CLAP_EVENT_NOTE_ON) {
                // A CLAP note-on of velocity 0 is still a note-on.
                const double v = isFinite(n->velocity) ? n->velocity : 0.0;
                // Scales 0 to 1 onto 0 to 127 with rounding: 0.5 gives 63.5 and so 64. Values
                // outside the range are clamped first.
                const long vel = std::lround(std::min(1.0, std::max(0.0, v)) * 127.0);
                bytes[0] = static_cast<uint8_t>(0x90 | channel);
                // At least 1, because MIDI reads a note-on with velocity 0 as a note-off.
                bytes[2] = static_cast<uint8_t>(std::max(1L, vel));
            } else {
                // A choke is sent as a plain note-off as well; the two are not told apart from
                // here on.
                bytes[0] = static_cast<uint8_t>(0x80 | channel);
                bytes[2] = 0;
            }
            bytes[1] = static_cast<uint8_t>(n->key);
            core->addMidi(frame, bytes, 3);
            return;
        }
        case CLAP_EVENT_MIDI: {
            if (!timed || e->size < sizeof(clap_event_midi)) {
                return;
            }
            const auto* m = reinterpret_cast<const clap_event_midi*>(e);
            const uint32_t length = midiLength(m->data[0]);
            // A data byte with its top bit set makes the message malformed, and it is dropped
            // whole. The loop starts at 1 because the status byte has that bit by definition, and
            // a length of 0 skips it.
            for (uint32_t i = 1; i < length; ++i) {
                if (m->data[i] & 0x80) {
                    return;
                }
            }
            if (length) {
                core->addMidi(frame, m->data, length);
            }
            return;
        }
        case CLAP_EVENT_TRANSPORT: {
            if (!timed || e->size < sizeof(clap_event_transport)) {
                return;
            }
            const auto* t = reinterpret_cast<const clap_event_transport*>(e);
            core->setTransport(frame, transportFrom(*t, core->sampleRate()));
            return;
        }
        default:
            return; // modulation, expressions, sysex, MIDI 2: nothing the effect takes
        }
    }

    // Hands the queued editor messages to the host, in order, as far as it takes them.
    [[gnu::noinline]] void drainOut(const clap_output_events* out) {
        // Without a usable output list nothing is popped, so the messages wait for a later block
        // or flush.
        if (!out || !out->try_push) {
            return;
        }
        while (const OutMessage* m = outQueue.front()) {
            bool pushed;
            if (m->type == CLAP_EVENT_PARAM_VALUE) {
                // The effect holds this value already, so the core may list it as changed in the
                // same block. The mark keeps reportChanged from sending it a second time.
                if (m->id < 64) {
                    hostTouched |= uint64_t(1) << m->id; // the host hears of it here
                }
                clap_event_param_value ev{};
                ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE, 0};
                ev.param_id = m->id;
                // The value -1 stands for any port, channel and key, so the event addresses the
                // parameter as a whole and not a single note.
                ev.note_id = -1;
                ev.port_index = ev.channel = ev.key = -1;
                ev.value = m->value;
                pushed = out->try_push(out, &ev.header);
            } else {
                // A gesture event carries only the parameter. Begin, value and end share one
                // queue, so the host gets them in the order in which the editor made them.
                clap_event_param_gesture ev{};
                ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, m->type, 0};
                ev.param_id = m->id;
                pushed = out->try_push(out, &ev.header);
            }
            if (!pushed) {
                return; // the rest waits for the next block
            }
            outQueue.pop();
        }
    }

    // Values the effect changed itself (a learned MIDI controller) reach the host too, not
    // for recording; what the host set or heard of in this block only updates the record.
    // Only the ids the core says were set are read.
    void reportEffectChanges(const clap_output_events* out) {
        if (const uint64_t changed = core->changedParameters()) {
            reportChanged(changed, out);
        }
        // The marks cover one block or flush only. Left in place, they would hide a change the
        // effect makes to the same parameter later.
        hostTouched = 0;
    }
    [[gnu::noinline]] void reportChanged(uint64_t changed, const clap_output_events* out) {
        const auto n = std::min<size_t>(infos.size(), 64);
        // Clears the bits beyond the known parameters: with 20 of them the mask keeps bits 0 to
        // 19. At 64 there is nothing to clear, and the shift by 64 would be undefined.
        if (n < 64) {
            changed &= (uint64_t{1} << n) - 1;
        }
        // Visits the set bits from the lowest up, as changed & (changed - 1) removes the lowest
        // one: binary 10100 gives id 2, then id 4.
        for (; changed != 0; changed &= changed - 1) {
            const auto id = static_cast<int32_t>(__builtin_ctzll(changed));
            const float v = core->getParameter(id);
            // A parameter that was set to the value it had at the last report is no news.
            if (v == known[static_cast<size_t>(id)]) {
                continue;
            }
            // Updated before the test for touched ids, so a value the host set itself is
            // remembered although it is not sent. Otherwise a later return to the old value would
            // compare equal and go unreported.
            known[static_cast<size_t>(id)] = v;
            float natural = 0;
            if ((hostTouched >> id) & 1 || !out || !out->try_push ||
                !adapter::hostValueFromVst(*core, id, v, natural)) {
                continue;
            }
            clap_event_param_value ev{};
            ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE,
                         CLAP_EVENT_DONT_RECORD};
            ev.param_id = static_cast<clap_id>(id);
            ev.note_id = -1;
            ev.port_index = ev.channel = ev.key = -1;
            ev.value = natural;
            out->try_push(out, &ev.header);
        }
    }

    // The usual block (host transport, no events, stereo buffers, nothing to report) runs
    // straight through; the rest is out of line.
    clap_process_status process(const clap_process* p) {
        assertAudio();
        // Covers inactive and stopped too: the limit is 0 then.
        if (!p || p->frames_count >= processFrames.load(std::memory_order_relaxed)) {
            return CLAP_PROCESS_ERROR;
        }
        const auto frames = static_cast<int32_t>(p->frames_count);
        const clap_output_events* out = p->out_events;
        // Must come before anything that can make the effect call back, so that queue recognises
        // reports from this thread.
        beginReporting(out);
        // Sent before the block is rendered, so the touched marks set by drainOut are in place
        // when reportEffectChanges looks at them.
        if (!outQueue.empty()) {
            drainOut(out);
        }

        if (const clap_event_transport* t = p->transport) {
            // Set in each block, since a host may give a transport in one and none in the next.
            core->setTimeInfoAvailable(true);
            blockTransport(*t);
        } else {
            core->setTimeInfoAvailable(false);
        }

        const clap_input_events* in = p->in_events;
        if (in && in->size) {
            if (const uint32_t count = in->size(in)) {
                applyEvents(in, count, p->frames_count);
            }
        }

        // A stereo or wider buffer's channel list is handed on as it is.
        static const float* const kNoInputs[2] = {nullptr, nullptr};
        static float* const kNoOutputs[2] = {nullptr, nullptr};
        const float* const* ins = kNoInputs;
        float* const* outs = kNoOutputs;
        if (p->audio_inputs_count > 0 && p->audio_inputs) {
            const clap_audio_buffer& b = p->audio_inputs[0];
            if (b.data32 && b.channel_count > 1) {
                ins = b.data32;
            } else if (b.data32 && b.channel_count == 1) {
                // A mono source feeds both sides of the stereo effect from the same channel.
                monoIn[0] = monoIn[1] = b.data32[0];
                ins = monoIn;
            }
        }
        if (p->audio_outputs_count > 0 && p->audio_outputs) {
            clap_audio_buffer& b = p->audio_outputs[0];
            if (b.data32 && b.channel_count > 1) {
                outs = b.data32;
            } else if (b.data32 && b.channel_count == 1) {
                // A mono port takes only the first channel; the second entry is null, as both are
                // when there is no output port at all.
                monoOut[0] = b.data32[0];
                monoOut[1] = nullptr;
                outs = monoOut;
            }
            // Tells the host that no output channel is promised to be constant; a bit left set
            // could make it treat the block as a single repeated value.
            b.constant_mask = 0;
        }
        core->process(ins, outs, frames);
        // Follows the rendering, because controllers and changes placed inside the block have
        // taken effect by then, and precedes endReporting, because reports made on the way still
        // need the output list.
        reportEffectChanges(reportingOut);
        endReporting();
        return CLAP_PROCESS_CONTINUE;
    }

    // The block's input events in order. Late or out-of-order times land on the last
    // frame they may, in order.
    [[gnu::noinline]] void applyEvents(const clap_input_events* in, uint32_t count,
                                       uint32_t frames) {
        // With no frames, frames - 1 would wrap to the largest unsigned value, so a block without
        // frames ignores its events.
        if (frames == 0 || !in->get) {
            return;
        }
        int32_t last = 0;
        splitsUsed = 0;
        lastSplit = 0; // frame 0 starts the block anyway
        for (uint32_t i = 0; i < count; ++i) {
            const clap_event_header* e = in->get(in, i);
            if (!e) {
                continue;
            }
            // In a block of 256 frames the times 10, 300 and 40 become 10, 255 and 255: the late
            // one is pulled in to the last frame, and the one out of order moves up to its
            // predecessor.
            int32_t t = static_cast<int32_t>(std::min<uint32_t>(e->time, frames - 1));
            t = std::max(t, last);
            last = t;
            applyEvent(e, t, true);
        }
    }

    // Serves the host while no blocks run. It shares applyEvent with process but passes timed as
    // false, so parameter values act at once and notes, MIDI and transport events are ignored.
    void flush(const clap_input_events* in, const clap_output_events* out) {
        if (!core) {
            return;
        }
        beginReporting(out);
        const uint32_t count = in && in->size && in->get ? in->size(in) : 0;
        for (uint32_t i = 0; i < count; ++i) {
            applyEvent(in->get(in, i), 0, false);
        }
        // Input first, then the editor's messages, then the effect's own changes, so both sources
        // have left their touched marks before the last step reads them.
        drainOut(out);
        reportEffectChanges(out);
        endReporting();
    }

    // ------------------------------------------------------------ what the effect reports

    // Process and flush name their thread and output list for what the effect reports
    // from inside them; any other thread sees another id.
    void beginReporting(const clap_output_events* out) {
        // A thread can match only the tag it stored itself, so the thread that reads reportingOut
        // is the one that wrote it. That is why the relaxed order is enough here.
        reportingOut = out;
        reportingThread.store(threadTag(), std::memory_order_relaxed);
    }
    void endReporting() {
        // From here a call on this thread counts as coming from outside a block, and queue sends
        // it the main-thread way or drops it.
        reportingThread.store(0, std::memory_order_relaxed);
    }
    // The thread's own control block: one load, where this_thread::get_id is a call.
    static uintptr_t threadTag() {
        return reinterpret_cast<uintptr_t>(__builtin_thread_pointer());
    }

    // Picks the route by thread. Inside process or flush a value goes straight to the host and a
    // gesture is dropped; on the main thread both go into outQueue. Bad indices are ignored.
    void queue(uint16_t type, int32_t index, double value) {
        if (index < 0 || static_cast<size_t>(index) >= infos.size()) {
            return;
        }
        if (reportingThread.load(std::memory_order_relaxed) == threadTag() && reportingOut) {
            const clap_output_events* out = reportingOut;
            // From inside process or flush (a learned MIDI controller): straight to the host,
            // marked as not to be recorded.
            if (type == CLAP_EVENT_PARAM_VALUE && out->try_push) {
                clap_event_param_value ev{};
                ev.header = {sizeof ev, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_PARAM_VALUE,
                             CLAP_EVENT_DONT_RECORD};
                ev.param_id = static_cast<clap_id>(index);
                ev.note_id = -1;
                ev.port_index = ev.channel = ev.key = -1;
                ev.value = value;
                out->try_push(out, &ev.header);
            }
            return;
        }
        // OutQueue permits one producer, so a report from another thread is dropped rather than
        // pushed.
        if (!isMainThread()) {
            return;
        }
        outQueue.push(OutMessage{type, static_cast<clap_id>(index), value});
        // While blocks run, the next one empties the queue. Otherwise no call would come by
        // itself, so the host is asked for a flush.
        if (!processing.load(std::memory_order_relaxed) && hostParams &&
            hostParams->request_flush) {
            hostParams->request_flush(host);
        }
    }

    // The effect reports in its own value range; the host is told natural units, so the value is
    // converted before it is queued.
    void automate(int32_t index, float vstValue) override {
        float value = 0;
        if (index < 0 || !adapter::hostValueFromVst(*core, index, vstValue, value)) {
            return;
        }
        queue(CLAP_EVENT_PARAM_VALUE, index, value);
    }
    void beginEdit(int32_t index) override {
        queue(CLAP_EVENT_PARAM_GESTURE_BEGIN, index, 0);
    }
    void endEdit(int32_t index) override {
        queue(CLAP_EVENT_PARAM_GESTURE_END, index, 0);
    }
    void updateDisplay() override {
        // loadState and loadPreset rescan themselves at their end, so the display updates they
        // cause on the way are swallowed.
        if (quietRescan) {
            return;
        }
        // Only leaves a mark and asks for a callback; the rescan itself runs in onMainThread. The
        // mark is set first, so that the callback finds it.
        rescanPending.store(true);
        if (host && host->request_callback) {
            host->request_callback(host);
        }
    }
    bool sizeWindow(int32_t width, int32_t height) override {
        if (!isMainThread() || !hostGui || !hostGui->request_resize || width <= 0 || height <= 0) {
            return false;
        }
        return hostGui->request_resize(host, static_cast<uint32_t>(width),
                                       static_cast<uint32_t>(height));
    }

    void rescanValues() {
        if (hostParams && hostParams->rescan) {
            hostParams->rescan(host, CLAP_PARAM_RESCAN_VALUES);
        }
    }
    void onMainThread() {
        // Taking and clearing the mark in one step turns several display updates into one rescan.
        // A callback that finds no mark does nothing.
        if (!rescanPending.exchange(false)) {
            return;
        }
        rescanValues();
        // A program chosen in the editor: the host's preset browser follows.
        const int32_t program = core->program();
        // loadState and loadPreset update lastProgram as well, so a program they chose is not
        // announced here again.
        if (program != lastProgram) {
            lastProgram = program;
            const std::string key = std::to_string(program);
            if (hostPresetLoad && hostPresetLoad->loaded) {
                hostPresetLoad->loaded(host, CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN, nullptr,
                                       key.c_str());
            }
            if (hostState && hostState->mark_dirty) {
                hostState->mark_dirty(host); // the program number is state too
            }
        }
    }

    // ------------------------------------------------------------ parameters

    bool paramInfo(uint32_t index, clap_param_info* info) const {
        if (!info || index >= infos.size()) {
            return false;
        }
        const ParamInfo& p = infos[index];
        // Fields not set below stay zero, which gives the host a null cookie and an empty module
        // path.
        std::memset(info, 0, sizeof *info);
        // The id equals the index, which is why the other methods can use an id directly as an
        // index into infos.
        info->id = index;
        info->flags = CLAP_PARAM_IS_AUTOMATABLE | (p.stepped ? CLAP_PARAM_IS_STEPPED : 0u) |
                      (p.choice ? CLAP_PARAM_IS_ENUM : 0u);
        std::snprintf(info->name, sizeof info->name, "%s", p.name.c_str());
        info->min_value = p.min;
        info->max_value = p.max;
        info->default_value = p.def;
        return true;
    }
    bool paramValue(clap_id id, double* out) {
        float value = 0;
        if (!out || id >= infos.size() ||
            !adapter::hostValueFromVst(*core, static_cast<int32_t>(id),
                                       core->getParameter(static_cast<int32_t>(id)), value)) {
            return false;
        }
        *out = value;
        return true;
    }

    // Texts come from an effect of their own, so that asking never moves a value.
    EffectHost* texts() {
        // Created at the first request for a text and then kept. If that fails the pointer stays
        // null and textOf reports failure; the next request tries again.
        if (!textCore) {
            adapter::HostConfig config;
            config.hostProduct = "Vorlex CLAP";
            textCore = EffectHost::create(&VSTPluginMain, config);
        }
        return textCore.get();
    }
    bool textOf(clap_id id, double value, std::string& out) {
        EffectHost* t = texts();
        if (!t || id >= infos.size() || !isFinite(value)) {
            return false;
        }
        const ParamInfo& info = infos[id];
        float vst = 0;
        if (!adapter::vstFromHostValue(*core, static_cast<int32_t>(id), static_cast<float>(value),
                                       vst)) {
            return false;
        }
        // Some texts read other parameters (a loop length reads the triplet switch).
        for (int32_t k = 0; k < core->numParams(); ++k) {
            if (k != static_cast<int32_t>(id)) {
                // Copied for each text, because the values in core may have moved since the last
                // one.
                t->setParameter(k, core->getParameter(k));
            }
        }
        // Set after the others, so the text shows the requested value amid the current settings of
        // the running effect.
        t->setParameter(static_cast<int32_t>(id), vst);
        out = trimmed(t->paramDisplay(static_cast<int32_t>(id)));
        if (!info.label.empty()) {
            out += " " + info.label;
        }
        return true;
    }
    bool valueToText(clap_id id, double value, char* buffer, uint32_t capacity) {
        std::string text;
        if (!buffer || capacity == 0 || !textOf(id, value, text)) {
            return false;
        }
        std::snprintf(buffer, capacity, "%s", text.c_str());
        return true;
    }
    // Tries three readings in order: a step whose shown text matches, a number with or without its
    // unit, and, for a continuous parameter, a search for values that show the text. Writes out
    // only on success.
    bool textToValue(clap_id id, const char* text, double* out) {
        if (!text || !out || id >= infos.size()) {
            return false;
        }
        const ParamInfo& info = infos[id];
        const std::string wanted = trimmed(text);
        if (wanted.empty()) {
            return false;
        }
        auto matches = [&](double value) {
            std::string shown;
            if (!textOf(id, value, shown)) {
                return false;
            }
            // Accepts the text with or without its unit. textOf put a space and the label at the
            // end, so cutting the label's length and trimming leaves the bare text.
            return sameIgnoringCase(shown, wanted) ||
                   (!info.label.empty() &&
                    sameIgnoringCase(trimmed(shown.substr(0, shown.size() - info.label.size())),
                                     wanted));
        };
        // The shown texts come before the number, since a step's text can be a number itself: if
        // step 3 shows "16", then "16" has to give 3 and not 16.
        if (info.stepped) {
            for (double v = info.min; v <= info.max; v += 1.0) {
                if (matches(v)) {
                    *out = v;
                    return true;
                }
            }
        }
        // A number in host units, optionally followed by the units.
        char* end = nullptr;
        // strtod also accepts words such as "inf" and "nan", so the result must be finite as well
        // as present.
        const double number = std::strtod(wanted.c_str(), &end);
        if (end != wanted.c_str() && isFinite(number)) {
            const std::string rest = trimmed(end);
            // With a label of Hz, "250" and "250 hz" both give 250. Any other text after the
            // number rejects this reading.
            if (rest.empty() || sameIgnoringCase(rest, info.label)) {
                // A number outside the range goes to the nearest end instead of failing; a stepped
                // parameter then takes the nearest whole step.
                double v = std::min(info.max, std::max(info.min, number));
                if (info.stepped) {
                    v = std::round(v);
                }
                *out = v;
                return true;
            }
        }
        // Every step has been compared by now, so the search below could find nothing new.
        if (info.stepped) {
            return false;
        }
        // Named positions of a continuous parameter (the pan centre): the middle of the run
        // of values that show the text.
        constexpr int kProbes = 512;
        int first = -1, lastMatch = -1;
        // Walks the effect's own range from 0 to 1 in 513 even points, ends included. Each probe
        // sets up the text effect again, so this is the slow path and comes last.
        for (int i = 0; i <= kProbes; ++i) {
            float value = 0;
            if (!adapter::hostValueFromVst(*core, static_cast<int32_t>(id),
                                           static_cast<float>(i) / kProbes, value)) {
                return false;
            }
            if (matches(value)) {
                if (first < 0) {
                    first = i;
                }
                lastMatch = i;
            } else if (first >= 0) {
                // Only the first run of matches counts; later values that show the same text are
                // not looked for.
                break;
            }
        }
        if (first < 0) {
            return false;
        }
        float value = 0;
        // The mean of the first and last match, as a fraction of the range: matches from 250 to
        // 262 give 512 / 1024, so 0.5.
        adapter::hostValueFromVst(*core, static_cast<int32_t>(id),
                                  static_cast<float>(first + lastMatch) / (2.0f * kProbes), value);
        *out = value;
        return true;
    }

    // ------------------------------------------------------------ state

    static bool writeAll(const clap_ostream* s, const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        while (size > 0) {
            // A stream may take fewer bytes than it was offered, so the rest is offered again.
            // Zero or an error ends the attempt, and a count above size would make the subtraction
            // wrap.
            const int64_t n = s->write(s, bytes, size);
            if (n <= 0 || static_cast<uint64_t>(n) > size) {
                return false;
            }
            bytes += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    static bool readAll(const clap_istream* s, void* data, size_t size) {
        auto* bytes = static_cast<uint8_t*>(data);
        while (size > 0) {
            // Short reads are continued in the same way. Zero means that the stream ended before
            // all was read, which is a failure here.
            const int64_t n = s->read(s, bytes, size);
            if (n <= 0 || static_cast<uint64_t>(n) > size) {
                return false;
            }
            bytes += n;
            size -= static_cast<size_t>(n);
        }
        return true;
    }
    static uint32_t checksum(const uint8_t* data, size_t size) {
        return fnv1a(data, size);
    }

    // Header: magic, version, program, payload size, payload checksum; then the bank chunk.
    bool saveState(const clap_ostream* s) {
        assertMain();
        std::vector<uint8_t> bank;
        if (!s || !s->write || !core->getChunk(false, bank) || bank.size() > kMaxStatePayload) {
            return false;
        }
        // Five 32-bit words, 20 bytes, written as they lie in memory. loadState reads them back by
        // position, so their order is part of the format.
        const uint32_t header[5] = {
            kStateMagic, kStateVersion, static_cast<uint32_t>(core->program()),
            static_cast<uint32_t>(bank.size()), checksum(bank.data(), bank.size())};
        return writeAll(s, header, sizeof header) && writeAll(s, bank.data(), bank.size());
    }
    bool loadState(const clap_istream* s) {
        assertMain();
        uint32_t header[5];
        // The header is judged before any memory is allocated for the payload. The last condition
        // ties version and size together: version 1 must have exactly kOriginalBankChunkSize bytes
        // and version 2 must not.
        if (!s || !s->read || !readAll(s, header, sizeof header) || header[0] != kStateMagic ||
            (header[1] != kStateVersion && header[1] != kOriginalStateVersion) ||
            header[2] >= static_cast<uint32_t>(core->numPrograms()) || header[3] == 0 ||
            header[3] > kMaxStatePayload ||
            (header[1] == kOriginalStateVersion) != (header[3] == kOriginalBankChunkSize)) {
            return false;
        }
        std::vector<uint8_t> bank(header[3]);
        // Nothing has reached the effect yet, so a short or damaged payload leaves its current
        // state as it was.
        if (!readAll(s, bank.data(), bank.size()) ||
            checksum(bank.data(), bank.size()) != header[4]) {
            return false;
        }
        quietRescan = true;
        const bool ok = core->setChunk(false, bank.data(), bank.size());
        if (ok) {
            // Follows setChunk, so the program is chosen from the bank that was just loaded.
            core->setProgram(static_cast<int32_t>(header[2]));
            lastProgram = static_cast<int32_t>(header[2]);
        }
        quietRescan = false;
        if (ok) {
            // The host still shows the old values, and the updates during the load were swallowed,
            // so it is told once here.
            rescanValues();
        }
        return ok;
    }

    // ------------------------------------------------------------ presets

    bool loadPreset(uint32_t kind, const char* location, const char* key) {
        assertMain();
        int program = -1;
        // A null key needs no test of its own, as parseProgramKey refuses it. On any failure the
        // current program stays.
        const bool ok = kind == CLAP_PRESET_DISCOVERY_LOCATION_PLUGIN && location == nullptr &&
                        parseProgramKey(key, core->numPrograms(), program);
        if (!ok) {
            if (hostPresetLoad && hostPresetLoad->on_error) {
                hostPresetLoad->on_error(host, kind, location, key, 0,
                                         "Vorlex has no such factory program");
            }
            return false;
        }
        quietRescan = true;
        core->setProgram(program);
        quietRescan = false;
        // Set together with the program, so that a later onMainThread does not take this load for
        // a choice made in the editor and mark the state as changed.
        lastProgram = program;
        rescanValues();
        // The host gets back the location and key it passed in, so it can match the answer to its
        // request.
        if (hostPresetLoad && hostPresetLoad->loaded) {
            hostPresetLoad->loaded(host, kind, location, key);
        }
        return true;
    }

    // ------------------------------------------------------------ editor

    bool guiCreate(const char* api, bool floating) {
        assertMain();
        // One embedded X11 editor at a time. No window opens yet: that waits for setParent, which
        // supplies the parent.
        if (guiCreated || !api || std::strcmp(api, CLAP_WINDOW_API_X11) != 0 || floating ||
            !core->hasEditor()) {
            return false;
        }
        guiCreated = true;
        // Registers only if the host can also unregister, because destroyGui calls unregister_fd
        // without testing it. If this or the timer is missing, the editor is still created.
        if (xwatch.open() && hostFd && hostFd->register_fd && hostFd->unregister_fd) {
            fdRegistered = hostFd->register_fd(host, xwatch.fd(), CLAP_POSIX_FD_READ);
        }
        if (hostTimer && hostTimer->register_timer && hostTimer->unregister_timer) {
            clap_id id = CLAP_INVALID_ID;
            if (hostTimer->register_timer(host, kIdlePeriodMs, &id)) {
                // Stays CLAP_INVALID_ID if the host refuses, and that tells destroyGui there is no
                // timer to remove.
                timerId = id;
            }
        }
        return true;
    }
    // Undoes guiCreate and does nothing without it, so the destructor can call it at any time. The
    // editor closes before the calls that drive it are withdrawn.
    void destroyGui() {
        if (!guiCreated) {
            return;
        }
        if (core && core->editorOpen()) {
            core->closeEditor();
        }
        if (timerId != CLAP_INVALID_ID && hostTimer) {
            hostTimer->unregister_timer(host, timerId);
        }
        timerId = CLAP_INVALID_ID;
        if (fdRegistered) {
            // Has to come before xwatch.close, while the descriptor is still open and fd() names
            // the one that was registered.
            hostFd->unregister_fd(host, xwatch.fd());
        }
        fdRegistered = false;
        xwatch.close();
        guiCreated = false;
        parentWindow = 0;
    }
    bool openIn(unsigned long window) {
        // An open editor belongs to the earlier parent and is closed before the new one is tried.
        // If the new one fails, no editor is open.
        if (core->editorOpen()) {
            core->closeEditor();
        }
        // The editor would embed itself in a window that is gone and still say yes.
        if (xwatch.isOpen() && !xwatch.windowExists(window)) {
            return false;
        }
        if (!core->openEditor(reinterpret_cast<void*>(static_cast<uintptr_t>(window)))) {
            return false;
        }
        // Watches the parent only once the editor is in it, so a failed attempt leaves no new
        // watch behind.
        xwatch.watch(window);
        return true;
    }
    bool setParent(const clap_window* w) {
        assertMain();
        // A missing api name passes as X11, but a different name or a window id of 0 does not.
        if (!guiCreated || !w || (w->api && std::strcmp(w->api, CLAP_WINDOW_API_X11) != 0) ||
            w->x11 == 0) {
            return false;
        }
        if (!openIn(w->x11)) {
            // Forgets the parent, so that show refuses instead of trying a window that has just
            // failed.
            parentWindow = 0;
            return false;
        }
        parentWindow = w->x11;
        return true;
    }
    bool show() {
        assertMain();
        if (!guiCreated || parentWindow == 0) {
            return false;
        }
        // An editor that is open already counts as shown. After hide it is opened again in the
        // remembered parent, which goes through the same window check as the first time.
        return core->editorOpen() || openIn(parentWindow);
    }
    bool hide() {
        assertMain();
        if (!guiCreated) {
            return false;
        }
        // Our window goes away with the editor; show brings both back in the same parent.
        if (core->editorOpen()) {
            core->closeEditor();
        }
        return true;
    }
    bool guiSize(uint32_t* width, uint32_t* height) {
        assertMain();
        int32_t w = 0, h = 0;
        // Fails without a created editor or with a size that is not positive, so the casts below
        // never turn a negative number into a huge one.
        if (!width || !height || !guiCreated || !core->editorSize(w, h) || w <= 0 || h <= 0) {
            return false;
        }
        *width = static_cast<uint32_t>(w);
        *height = static_cast<uint32_t>(h);
        return true;
    }
    bool setScale(double s) {
        assertMain();
        // The editor keeps the scale and reports its size with it.
        return isFinite(s) && s > 0 && core->setEditorScale(static_cast<float>(s));
    }
    void onFd(int fd) {
        if (!guiCreated || fd != xwatch.fd()) {
            return;
        }
        // Drained even when no editor is open, for example after hide, since the descriptor stays
        // registered until destroyGui.
        xwatch.drain();
        if (core->editorOpen()) {
            core->idleEditor();
        }
    }
    void onTimer(clap_id id) {
        // Ignores timers that are not ours. The timer goes on after hide, so the editor has to be
        // open before it is given time.
        if (id == timerId && core && core->editorOpen()) {
            core->idleEditor();
        }
    }

    // ------------------------------------------------------------ extensions

    const void* extension(const char* id);

    // Belongs to the host and is not freed here; it is set once in the constructor.
    const clap_host* host;
    // The effect that makes the sound and holds the real parameter values. It is null until init;
    // textCore is a second one, used for texts only.
    std::unique_ptr<EffectHost> core;
    std::unique_ptr<EffectHost> textCore;
    std::vector<ParamInfo> infos;
    std::thread::id mainThread;
    const clap_host_thread_check* threadCheck = nullptr;
    const clap_host_params* hostParams = nullptr;
    const clap_host_gui* hostGui = nullptr;
    const clap_host_timer_support* hostTimer = nullptr;
    const clap_host_posix_fd_support* hostFd = nullptr;
    const clap_host_state* hostState = nullptr;
    const clap_host_preset_load* hostPresetLoad = nullptr;

    bool active = false;
    std::atomic<bool> processing{false};
    // process takes frame counts below this: maxFrames + 1 while processing, else 0.
    std::atomic<uint32_t> processFrames{0};
    std::atomic<uintptr_t> reportingThread{0};
    // The last block transport converted, for the next one (audio side). A NaN tempo
    // equals no host's, so nothing is kept then.
    static constexpr double kNoTempo = std::numeric_limits<double>::quiet_NaN();
    struct TransportMemo {
        uint32_t flags = 0;
        double tempo = kNoTempo;
        uint16_t numerator = 0, denominator = 0;
        Transport converted;
    } memo;
    const clap_output_events* reportingOut = nullptr; // read only on reportingThread
    const float* monoIn[2] = {};                      // a mono block's channel lists
    float* monoOut[2] = {};
    uint32_t maxFrames = 0;
    int32_t splitsUsed = 0;
    int32_t lastSplit = 0;
    OutQueue outQueue;
    std::atomic<bool> rescanPending{false};
    int32_t lastProgram = 0; // main thread
    // The values the host last heard of, and which it set or heard of in this block (audio side).
    std::array<float, 64> known{};
    uint64_t hostTouched = 0;
    std::atomic<bool> quietRescan{false}; // our own loads rescan once, at their end

    bool guiCreated = false;
    unsigned long parentWindow = 0;
    clap_id timerId = CLAP_INVALID_ID;
    X11Watch xwatch;
    bool fdRegistered = false;

    friend struct Extensions;
};

// Static tables shared by all instances; each call finds its Plugin through plugin_data. Plugin
// names this struct a friend because most of the methods called here are private.
struct Extensions {
    static Plugin* self(const clap_plugin* p) { return static_cast<Plugin*>(p->plugin_data); }

    static constexpr clap_plugin_audio_ports audioPorts = {
        [](const clap_plugin*, bool) -> uint32_t { return 1; },
        [](const clap_plugin*, uint32_t index, bool isInput, clap_audio_port_info* info) {
            if (index != 0 || !info) {
                return false;
            }
            std::memset(info, 0, sizeof *info);
            // Input and output have the ids 0 and 1, and in_place_pair below names the other one's
            // id, which lets the host use one buffer for both.
            info->id = isInput ? 0 : 1;
            std::snprintf(info->name, sizeof info->name, "%s", isInput ? "Input" : "Output");
            info->flags = CLAP_AUDIO_PORT_IS_MAIN;
            info->channel_count = 2;
            info->port_type = CLAP_PORT_STEREO;
            info->in_place_pair = isInput ? 1 : 0;
            return true;
        }};

    static constexpr clap_plugin_note_ports notePorts = {
        [](const clap_plugin*, bool isInput) -> uint32_t { return isInput ? 1 : 0; },
        [](const clap_plugin*, uint32_t index, bool isInput, clap_note_port_info* info) {
            if (index != 0 || !isInput || !info) {
                return false;
            }
            std::memset(info, 0, sizeof *info);
            info->id = 0;
            info->supported_dialects = CLAP_NOTE_DIALECT_CLAP | CLAP_NOTE_DIALECT_MIDI;
            info->preferred_dialect = CLAP_NOTE_DIALECT_MIDI;
            std::snprintf(info->name, sizeof info->name, "%s", "MIDI In");
            return true;
        }};

    static constexpr clap_plugin_params params = {
        [](const clap_plugin* p) { return static_cast<uint32_t>(self(p)->infos.size()); },
        [](const clap_plugin* p, uint32_t index, clap_param_info* info) {
            return self(p)->paramInfo(index, info);
        },
        [](const clap_plugin* p, clap_id id, double* out) { return self(p)->paramValue(id, out); },
        [](const clap_plugin* p, clap_id id, double value, char* buffer, uint32_t capacity) {
            return self(p)->valueToText(id, value, buffer, capacity);
        },
        [](const clap_plugin* p, clap_id id, const char* text, double* out) {
            return self(p)->textToValue(id, text, out);
        },
        [](const clap_plugin* p, const clap_input_events* in, const clap_output_events* out) {
            self(p)->flush(in, out);
        }};

    static constexpr clap_plugin_state state = {
        [](const clap_plugin* p, const clap_ostream* s) { return self(p)->saveState(s); },
        [](const clap_plugin* p, const clap_istream* s) { return self(p)->loadState(s); }};

    static constexpr clap_plugin_latency latency = {[](const clap_plugin* p) -> uint32_t {
        // Gives 0 before init has created the effect, and 0 for a negative figure, which would
        // otherwise become a huge unsigned delay.
        const int32_t l = self(p)->core ? self(p)->core->latency() : 0;
        return l > 0 ? static_cast<uint32_t>(l) : 0u;
    }};
    static constexpr clap_plugin_tail tail = {[](const clap_plugin*) -> uint32_t { return 0; }};

    static constexpr clap_plugin_preset_load presetLoad = {
        [](const clap_plugin* p, uint32_t kind, const char* location, const char* key) {
            return self(p)->loadPreset(kind, location, key);
        }};

    static constexpr clap_plugin_gui gui = {
        [](const clap_plugin*, const char* api, bool floating) {
            // Says yes to exactly the combination that guiCreate accepts, an embedded X11 window.
            return api && std::strcmp(api, CLAP_WINDOW_API_X11) == 0 && !floating;
        },
        [](const clap_plugin*, const char** api, bool* floating) {
            if (!api || !floating) {
                return false;
            }
            *api = CLAP_WINDOW_API_X11;
            *floating = false;
            return true;
        },
        [](const clap_plugin* p, const char* api, bool floating) {
            return self(p)->guiCreate(api, floating);
        },
        [](const clap_plugin* p) { self(p)->destroyGui(); },
        [](const clap_plugin* p, double scale) { return self(p)->setScale(scale); },
        [](const clap_plugin* p, uint32_t* w, uint32_t* h) { return self(p)->guiSize(w, h); },
        [](const clap_plugin*) { return false; },
        [](const clap_plugin*, clap_gui_resize_hints* hints) {
            if (!hints) {
                return false;
            }
            *hints = clap_gui_resize_hints{false, false, false, 0, 0};
            return true;
        },
        [](const clap_plugin* p, uint32_t* w, uint32_t* h) { return self(p)->guiSize(w, h); },
        [](const clap_plugin* p, uint32_t w, uint32_t h) {
            // The size is fixed for the host, so a request succeeds only if it names the current
            // one: with an editor of 600 by 400, only 600 by 400 is accepted.
            uint32_t cw = 0, ch = 0;
            return self(p)->guiSize(&cw, &ch) && cw == w && ch == h;
        },
        [](const clap_plugin* p, const clap_window* w) { return self(p)->setParent(w); },
        [](const clap_plugin*, const clap_window*) { return false; },
        [](const clap_plugin*, const char*) {},
        [](const clap_plugin* p) { return self(p)->show(); },
        [](const clap_plugin* p) { return self(p)->hide(); }};

    static constexpr clap_plugin_posix_fd_support fd = {
        [](const clap_plugin* p, int fd, uint32_t) { self(p)->onFd(fd); }};

    static constexpr clap_plugin_timer_support timer = {
        [](const clap_plugin* p, clap_id id) { self(p)->onTimer(id); }};
};

// Defined after Extensions because it takes the addresses of its tables. Both preset load ids lead
// to the same table, so a host may ask for either.
const void* Plugin::extension(const char* id) {
    if (!id) {
        return nullptr;
    }
    struct Entry {
        const char* id;
        const void* ext;
    };
    static const Entry table[] = {
        {CLAP_EXT_AUDIO_PORTS, &Extensions::audioPorts},
        {CLAP_EXT_NOTE_PORTS, &Extensions::notePorts},
        {CLAP_EXT_PARAMS, &Extensions::params},
        {CLAP_EXT_STATE, &Extensions::state},
        {CLAP_EXT_LATENCY, &Extensions::latency},
        {CLAP_EXT_TAIL, &Extensions::tail},
        {CLAP_EXT_PRESET_LOAD, &Extensions::presetLoad},
        {CLAP_EXT_PRESET_LOAD_COMPAT, &Extensions::presetLoad},
        {CLAP_EXT_GUI, &Extensions::gui},
        {CLAP_EXT_TIMER_SUPPORT, &Extensions::timer},
        {CLAP_EXT_POSIX_FD_SUPPORT, &Extensions::fd},
    };
    for (const Entry& e : table) {
        if (std::strcmp(id, e.id) == 0) {
            // Without an effect that has an editor the host gets no editor table, so it does not
            // offer a window that guiCreate would refuse.
            if (e.ext == &Extensions::gui && (!core || !core->hasEditor())) {
                return nullptr;
            }
            return e.ext;
        }
    }
    return nullptr;
}

} // namespace

// Returns a pointer into the new Plugin, which belongs to the host until it calls destroy. Running
// out of memory gives null, as the allocation does not throw.
const clap_plugin* createPlugin(const clap_host* host) {
    if (!host) {
        return nullptr;
    }
    Plugin* p = new (std::nothrow) Plugin(host);
    return p ? &p->plugin : nullptr;
}

} // namespace vorlex::clap
