// Which MIDI controller drives which parameter: for each parameter id 0..39
// one controller number 0..127 or -1; one controller may drive several ids.
// It is the working copy of the current program's controller bytes.
//
// Threads: the audio thread walks the map for every control change and binds
// when a learn completes; the UI thread rebuilds it on a program change or
// chunk load and unbinds. The audio thread must never wait, so there is no
// lock it could block on. Instead the map lives in a few fixed snapshots, and
// one atomic word names the current one (with a version against ABA):
//  - readers copy the current snapshot, check its sequence number and that
//    it is still current; they retry only when a newer one was published
//    meanwhile, never because a writer is slow;
//  - writers claim a spare snapshot, fill it from the current one plus their
//    change and publish it with a compare-and-swap; the swap fails only if
//    another change was published meanwhile, and the writer then redoes its
//    change on top of that one, so no change is ever lost.
// Every operation therefore sees and leaves whole states. UI-side writers are
// serialised by a mutex of their own that the audio thread never touches.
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

    // Any thread, never waits. Binds id to controller (replacing id's earlier
    // binding). Ids outside 0..39 or controllers outside 0..127 are ignored
    // (returns false).
    bool bind(int id, int controller) noexcept;

    // Any thread, never waits. -1 when unbound or for an id outside 0..39.
    int controllerFor(int id) const noexcept;
    // Any thread, never waits. All 40 bindings of one whole state.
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
    static constexpr int kSlots = 8; // current + one being filled per writer + spares
    static constexpr int kWords = kNumIds / 8;

    struct Slot {
        std::atomic<uint32_t> sequence{0}; // odd while being rewritten
        std::atomic<bool> claimed{false};  // a writer is filling it
        std::atomic<uint64_t> words[kWords];
    };

    struct Bytes {
        signed char b[kNumIds];
    };

    static int slotOf(uint64_t current) { return static_cast<int>(current & 0xff); }
    bool tryRead(uint64_t current, Bytes& out) const noexcept;
    uint64_t readCurrent(Bytes& out) const noexcept;
    int claimSpare() noexcept;
    void write(int slot, const Bytes& bytes) noexcept;
    // Applies change to the latest state and publishes it; returns change's result.
    template <class Change> bool publish(Change&& change) noexcept;

    Slot mSlots[kSlots];
    std::atomic<uint64_t> mCurrent{0}; // version << 8 | slot
    std::mutex mUiMutex;

    static_assert(std::atomic<uint64_t>::is_always_lock_free, "audio thread never locks");
    static_assert(std::atomic<uint32_t>::is_always_lock_free, "audio thread never locks");
    static_assert(kNumIds % 8 == 0, "packed in words");
};
