// SPDX-License-Identifier: MIT
// Which MIDI controller drives which parameter: for each parameter id one
// controller number 0..127 or -1; one controller may drive several ids.
// It is the working copy of the current program's controller bytes.
//
// Threads: the audio thread walks the map for every control change and binds
// when a learn completes; the UI thread rebuilds it on a program change or
// chunk load and unbinds. The audio side must finish in a fixed number of
// steps and every walk must see one whole state, never half a rebuild.
//
// Why two copies: one array of atomic bytes with a version would let a walk
// notice that a rebuild overlapped it, but then it could only try again, as
// often as the UI thread keeps rebuilding. So the map holds the bindings
// twice, 2 x kNumIds atomic bytes, and readers announce themselves on one of
// two counters before they read the copy that is current. A UI writer changes
// the other copy, makes it current, waits until every reader that may still be
// on the old copy has left (the UI thread may wait; readers never do), then
// brings the old copy level. A reader is two counter updates and one pass
// over the bytes, whatever the writers do.
//
// A bind is one id: the audio thread stores its byte into both copies, which
// a reader sees whole either way. A UI writer that copied bytes while a bind
// came in does its copy again, so no bind is lost under it. UI-side writers
// are serialised by a mutex of their own that the audio thread never touches.
// Nothing allocates after construction.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "parameters/vorlex_params.h"

class ControllerMap {
public:
    static constexpr int kNumIds = kNumParams;
    static constexpr int kNone = -1;

    ControllerMap() noexcept;
    ControllerMap(const ControllerMap&) = delete;
    ControllerMap& operator=(const ControllerMap&) = delete;

    // UI thread. Replaces every binding: bytes[id] 0..127 binds id, anything
    // else leaves it unbound. Null bytes clear the map.
    void rebuild(const signed char* bytes) noexcept;
    void clear() noexcept { rebuild(nullptr); }
    // UI thread. Removes id's binding; returns whether there was one.
    bool unbind(int id) noexcept;

    // Audio thread (one binder at a time), never waits. Binds id to controller
    // (replacing id's earlier binding). Ids outside the parameter range or
    // controllers outside 0..127 are ignored (returns false).
    bool bind(int id, int controller) noexcept;

    // Any thread, never waits. -1 when unbound or for an id out of range.
    int controllerFor(int id) const noexcept;
    // Any thread, never waits. All bindings of one whole state.
    void snapshot(signed char* out) const noexcept;
    // Any thread, never waits. Calls f(id) for every id bound to controller,
    // in ascending id order, all from one whole state.
    template <class F> void forEachBoundTo(int controller, F&& f) const {
        signed char bytes[kNumIds];
        snapshot(bytes);
        for (int id = 0; id < kNumIds; ++id) {
            if (bytes[id] >= 0 && bytes[id] == controller) {
                f(id);
            }
        }
    }

private:
    struct Bytes {
        signed char b[kNumIds];
    };
    using Copy = std::atomic<signed char>[kNumIds];

    void load(const Copy& from, Bytes& out) const noexcept;
    static void store(Copy& to, const Bytes& bytes) noexcept;
    // Waits until no reader can still be on the copy that was current before.
    void waitForReaders() noexcept;
    // Applies change to the current state and publishes it; returns change's result.
    template <class Change> bool publish(Change&& change) noexcept;

    Copy mCopies[2];
    std::atomic<int> mCurrent{0};  // the copy readers go to
    std::atomic<int> mArrivals{0}; // the counter arriving readers announce on
    mutable std::atomic<uint32_t> mReaders[2] = {{0}, {0}};
    std::atomic<uint32_t> mBindsBegun{0};
    std::atomic<uint32_t> mBindsDone{0};
    std::mutex mUiMutex;

    static_assert(std::atomic<signed char>::is_always_lock_free, "audio thread never locks");
    static_assert(std::atomic<uint32_t>::is_always_lock_free, "audio thread never locks");
};
