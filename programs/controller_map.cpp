#include "programs/controller_map.h"

#include <cstring>

namespace {

constexpr uint64_t kVersionStep = 0x100; // above the slot number

} // namespace

ControllerMap::ControllerMap() noexcept {
    Bytes none;
    std::memset(none.b, 0xff, sizeof none.b); // -1: unbound
    for (Slot& s : mSlots) {
        uint64_t w[kWords];
        std::memcpy(w, none.b, sizeof w);
        for (int i = 0; i < kWords; ++i) {
            s.words[i].store(w[i], std::memory_order_relaxed);
        }
    }
    mCurrent.store(0, std::memory_order_release);
}

bool ControllerMap::tryRead(uint64_t current, Bytes& out) const noexcept {
    const Slot& s = mSlots[slotOf(current)];
    const uint32_t before = s.sequence.load(std::memory_order_acquire);
    if (before & 1u) {
        return false; // being rewritten: it is no longer the current slot
    }
    // Acquire loads keep the second sequence read after the data reads, and
    // data written after an odd sequence number makes that number visible.
    uint64_t w[kWords];
    for (int i = 0; i < kWords; ++i) {
        w[i] = s.words[i].load(std::memory_order_acquire);
    }
    if (s.sequence.load(std::memory_order_relaxed) != before) {
        return false;
    }
    std::memcpy(out.b, w, sizeof w);
    return true;
}

uint64_t ControllerMap::readCurrent(Bytes& out) const noexcept {
    // A failed read means a writer rewrote the slot, which it only does after
    // a newer state was published, so the next round reads that one. An
    // unchanged version afterwards proves the copy was the published state
    // and not a spare being filled for a publication that may yet fail.
    for (;;) {
        const uint64_t current = mCurrent.load(std::memory_order_acquire);
        if (tryRead(current, out) && mCurrent.load(std::memory_order_acquire) == current) {
            return current;
        }
    }
}

int ControllerMap::claimSpare() noexcept {
    // At most one slot is current and each concurrent writer holds one, so
    // with fewer writers than kSlots - 1 this finds a slot in the first round.
    for (;;) {
        for (int i = 0; i < kSlots; ++i) {
            if (slotOf(mCurrent.load(std::memory_order_acquire)) == i ||
                mSlots[i].claimed.load(std::memory_order_relaxed)) {
                continue;
            }
            if (mSlots[i].claimed.exchange(true, std::memory_order_acquire)) {
                continue;
            }
            // Published by a writer that released it just now?
            if (slotOf(mCurrent.load(std::memory_order_acquire)) == i) {
                mSlots[i].claimed.store(false, std::memory_order_release);
                continue;
            }
            return i;
        }
    }
}

void ControllerMap::write(int slot, const Bytes& bytes) noexcept {
    Slot& s = mSlots[slot];
    const uint32_t seq = s.sequence.load(std::memory_order_relaxed);
    // Release: a reader that sees the odd number also sees the publication
    // that made this slot spare, so its next read of mCurrent moves on.
    s.sequence.store(seq + 1, std::memory_order_release);
    uint64_t w[kWords];
    std::memcpy(w, bytes.b, sizeof w);
    for (int i = 0; i < kWords; ++i) {
        s.words[i].store(w[i], std::memory_order_release); // never seen before the odd number
    }
    s.sequence.store(seq + 2, std::memory_order_release);
}

template <class Change> bool ControllerMap::publish(Change&& change) noexcept {
    int spare = -1;
    for (;;) {
        Bytes bytes;
        uint64_t current = readCurrent(bytes);
        bool changed = false;
        const bool result = change(bytes, changed);
        if (!changed) {
            // Nothing to publish: the state read is already the result.
            if (spare >= 0) {
                mSlots[spare].claimed.store(false, std::memory_order_release);
            }
            return result;
        }
        if (spare < 0) {
            spare = claimSpare();
        }
        write(spare, bytes);
        const uint64_t next = ((current & ~uint64_t{0xff}) + kVersionStep) | uint64_t(spare);
        if (mCurrent.compare_exchange_strong(current, next, std::memory_order_acq_rel,
                                             std::memory_order_acquire)) {
            mSlots[spare].claimed.store(false, std::memory_order_release);
            return result;
        }
        // Another change was published meanwhile: redo ours on top of it.
    }
}

void ControllerMap::rebuild(const signed char* bytes) noexcept {
    std::lock_guard<std::mutex> lock(mUiMutex);
    publish([bytes](Bytes& b, bool& changed) {
        for (int id = 0; id < kNumIds; ++id) {
            const int c = bytes ? bytes[id] : kNone;
            const signed char v = static_cast<signed char>(c >= 0 && c <= 127 ? c : kNone);
            changed = changed || b.b[id] != v;
            b.b[id] = v;
        }
        return true;
    });
}

bool ControllerMap::unbind(int id) noexcept {
    if (id < 0 || id >= kNumIds) {
        return false;
    }
    std::lock_guard<std::mutex> lock(mUiMutex);
    return publish([id](Bytes& b, bool& changed) {
        changed = b.b[id] != kNone;
        b.b[id] = kNone;
        return changed;
    });
}

bool ControllerMap::bind(int id, int controller) noexcept {
    if (id < 0 || id >= kNumIds || controller < 0 || controller > 127) {
        return false;
    }
    return publish([id, controller](Bytes& b, bool& changed) {
        changed = b.b[id] != controller;
        b.b[id] = static_cast<signed char>(controller);
        return true;
    });
}

int ControllerMap::controllerFor(int id) const noexcept {
    if (id < 0 || id >= kNumIds) {
        return kNone;
    }
    Bytes b;
    readCurrent(b);
    return b.b[id];
}

void ControllerMap::snapshot(signed char* out) const noexcept {
    Bytes b;
    readCurrent(b);
    std::memcpy(out, b.b, sizeof b.b);
}
