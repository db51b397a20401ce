// SPDX-License-Identifier: MIT
#include "programs/controller_map.h"

#include <thread>

ControllerMap::ControllerMap() noexcept {
    for (Copy& copy : mCopies) {
        for (std::atomic<signed char>& b : copy) {
            b.store(static_cast<signed char>(kNone), std::memory_order_relaxed);
        }
    }
}

void ControllerMap::load(const Copy& from, Bytes& out) const noexcept {
    for (int id = 0; id < kNumIds; ++id) {
        out.b[id] = from[id].load(std::memory_order_acquire);
    }
}

void ControllerMap::store(Copy& to, const Bytes& bytes) noexcept {
    // Sequentially consistent, so that a writer's later look at the bind count
    // cannot pass these stores: a bind it overwrote always shows in the count.
    for (int id = 0; id < kNumIds; ++id) {
        to[id].store(bytes.b[id], std::memory_order_seq_cst);
    }
}

void ControllerMap::snapshot(signed char* out) const noexcept {
    // Announce first, then look for the current copy: a writer that moves
    // readers away waits for this counter before it touches the copy read here.
    const int arrivals = mArrivals.load(std::memory_order_seq_cst);
    mReaders[arrivals].fetch_add(1, std::memory_order_seq_cst);
    const Copy& copy = mCopies[mCurrent.load(std::memory_order_seq_cst)];
    for (int id = 0; id < kNumIds; ++id) {
        out[id] = copy[id].load(std::memory_order_acquire);
    }
    mReaders[arrivals].fetch_sub(1, std::memory_order_release);
}

void ControllerMap::waitForReaders() noexcept {
    // Readers that arrive from now on find the new copy. Those that arrived
    // before may be on the old one: they announced on one of the two counters.
    // Moving arrivals to the other counter and waiting for each in turn lets
    // neither counter be kept busy by a stream of newcomers.
    const int arrivals = mArrivals.load(std::memory_order_relaxed);
    const int other = 1 - arrivals;
    while (mReaders[other].load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
    mArrivals.store(other, std::memory_order_seq_cst);
    while (mReaders[arrivals].load(std::memory_order_seq_cst) != 0) {
        std::this_thread::yield();
    }
}

template <class Change> bool ControllerMap::publish(Change&& change) noexcept {
    // Only UI writers move mCurrent, and they hold mUiMutex.
    const int live = mCurrent.load(std::memory_order_relaxed);
    const int spare = 1 - live;
    Bytes bytes;
    bool result = false;
    // A bind that stores into the copies while this one copies them could be
    // overwritten with the old byte: copy again until none came in meanwhile.
    for (;;) {
        uint32_t begun = mBindsBegun.load(std::memory_order_seq_cst);
        while (mBindsDone.load(std::memory_order_seq_cst) != begun) {
            std::this_thread::yield(); // a bind in flight: a few stores away
            begun = mBindsBegun.load(std::memory_order_seq_cst);
        }
        load(mCopies[live], bytes);
        bool changed = false;
        result = change(bytes, changed);
        if (!changed) {
            return result;
        }
        store(mCopies[spare], bytes);
        if (mBindsBegun.load(std::memory_order_seq_cst) == begun) {
            break;
        }
    }
    mCurrent.store(spare, std::memory_order_seq_cst);
    waitForReaders();
    // Nobody reads the old copy now; level it with the new one, binds included.
    for (;;) {
        uint32_t begun = mBindsBegun.load(std::memory_order_seq_cst);
        while (mBindsDone.load(std::memory_order_seq_cst) != begun) {
            std::this_thread::yield();
            begun = mBindsBegun.load(std::memory_order_seq_cst);
        }
        load(mCopies[spare], bytes);
        store(mCopies[live], bytes);
        if (mBindsBegun.load(std::memory_order_seq_cst) == begun) {
            break;
        }
    }
    return result;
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
    const auto c = static_cast<signed char>(controller);
    mBindsBegun.fetch_add(1, std::memory_order_seq_cst);
    // The copy readers are not on first, so nobody sees the new binding
    // before both copies hold it.
    const int current = mCurrent.load(std::memory_order_seq_cst);
    mCopies[1 - current][id].store(c, std::memory_order_seq_cst);
    mCopies[current][id].store(c, std::memory_order_seq_cst);
    mBindsDone.fetch_add(1, std::memory_order_seq_cst);
    return true;
}

int ControllerMap::controllerFor(int id) const noexcept {
    if (id < 0 || id >= kNumIds) {
        return kNone;
    }
    signed char bytes[kNumIds];
    snapshot(bytes);
    return bytes[id];
}
