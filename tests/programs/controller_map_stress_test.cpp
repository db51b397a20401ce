// SPDX-License-Identifier: MIT
// An audio thread binds and walks while a UI thread rebuilds and unbinds
// and a third thread only walks.
// Ids 0..15 belong to the audio thread (controllers 0..63), ids 16..39 to the
// UI thread, whose rebuilds give all of them one controller of 64..127 and
// clear ids 0..15. A walk that saw half a rebuild would show two different
// controllers on the UI ids; a change lost to a concurrent one would show as
// a binding that is not (or no longer) there right after it was made.
#include "programs/controller_map.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

constexpr int kAudioIds = 16;
constexpr int kAudioIterations = 60000;
// The audio side goes on until both sides have overlapped this much, since on a loaded
// machine with two cores the UI thread may not even have started within the first run.
constexpr int kMinRebuilds = 20;
constexpr int kMinStrictChecks = 100;
constexpr long kMaxAudioIterations = 200000000;

struct Shared {
    ControllerMap map;
    std::atomic<int> rebuildsStarted{0};
    std::atomic<int> rebuildsFinished{0};
    std::atomic<bool> audioDone{false};
};

struct AudioReport {
    int strictChecks = 0;
    int lostBinds = 0;
    int tornWalks = 0;
    int badWalkOrder = 0;
};

struct UiReport {
    int rebuilds = 0;
    int lostUnbinds = 0;
    int lostRebuildValues = 0;
};

// A whole state: all bound UI ids carry one controller of the UI's range.
bool wholeState(const ControllerMap& map, int& uiController) {
    signed char bytes[ControllerMap::kNumIds];
    map.snapshot(bytes);
    uiController = -1;
    for (int k = kAudioIds; k < ControllerMap::kNumIds; ++k) {
        if (bytes[k] < 0) {
            continue;
        }
        if (bytes[k] < 64 || (uiController >= 0 && bytes[k] != uiController)) {
            return false;
        }
        uiController = bytes[k];
    }
    for (int k = 0; k < kAudioIds; ++k) {
        if (bytes[k] >= 64) {
            return false;
        }
    }
    return true;
}

// Another reader, as when a second thread delivers events.
void walkerThread(Shared& s, int& tornWalks) {
    while (!s.audioDone.load()) {
        int uiController;
        tornWalks += wholeState(s.map, uiController) ? 0 : 1;
    }
}

void audioThread(Shared& s, AudioReport& r) {
    for (long i = 0; i < kMaxAudioIterations; ++i) {
        if (i >= kAudioIterations && s.rebuildsFinished.load() >= kMinRebuilds &&
            r.strictChecks >= kMinStrictChecks) {
            break;
        }
        const int id = static_cast<int>(i % kAudioIds);
        const int controller = static_cast<int>(i % 64);

        const int started = s.rebuildsStarted.load();
        const int finished = s.rebuildsFinished.load();
        s.map.bind(id, controller);
        const int seen = s.map.controllerFor(id);
        const bool noRebuildMeanwhile = started == finished && s.rebuildsStarted.load() == started;
        if (noRebuildMeanwhile) {
            ++r.strictChecks;
            r.lostBinds += seen == controller ? 0 : 1;
        } else {
            r.lostBinds += (seen == controller || seen == -1) ? 0 : 1;
        }

        int uiController = -1;
        r.tornWalks += wholeState(s.map, uiController) ? 0 : 1;
        // The walk itself: ascending UI ids only.
        if (uiController >= 0) {
            int last = -1;
            s.map.forEachBoundTo(uiController, [&](int k) {
                if (k <= last || k < kAudioIds) {
                    ++r.badWalkOrder;
                }
                last = k;
            });
        }
    }
    s.audioDone.store(true);
}

void uiThread(Shared& s, UiReport& r) {
    signed char bytes[ControllerMap::kNumIds];
    for (int j = 0; !s.audioDone.load(); ++j) {
        const int controller = 64 + j % 64;
        for (int k = 0; k < ControllerMap::kNumIds; ++k) {
            bytes[k] = static_cast<signed char>(k < kAudioIds ? -1 : controller);
        }
        s.rebuildsStarted.fetch_add(1);
        s.map.rebuild(bytes);
        s.rebuildsFinished.fetch_add(1);
        ++r.rebuilds;

        // A few unbinds between rebuilds; the audio thread never touches these ids.
        for (int u = 0; u < 4; ++u) {
            const int id = kAudioIds + (j * 4 + u) % (ControllerMap::kNumIds - kAudioIds);
            const int before = s.map.controllerFor(id);
            if (before != controller) {
                ++r.lostRebuildValues;
            }
            if (!s.map.unbind(id) || s.map.controllerFor(id) != -1) {
                ++r.lostUnbinds;
            }
        }
    }
}

TEST(ControllerMapThreads, WalksSeeWholeStatesAndNoChangeIsLost) {
    Shared s;
    AudioReport audio;
    UiReport ui;
    std::thread uiWorker(uiThread, std::ref(s), std::ref(ui));
    int walkerTornWalks = 0;
    std::thread walker(walkerThread, std::ref(s), std::ref(walkerTornWalks));
    std::thread audioWorker(audioThread, std::ref(s), std::ref(audio));
    audioWorker.join();
    uiWorker.join();
    walker.join();

    EXPECT_EQ(0, audio.lostBinds);
    EXPECT_EQ(0, audio.tornWalks);
    EXPECT_EQ(0, walkerTornWalks);
    EXPECT_EQ(0, audio.badWalkOrder);
    EXPECT_EQ(0, ui.lostUnbinds);
    EXPECT_EQ(0, ui.lostRebuildValues);
    // The run only proves something if both sides overlapped.
    EXPECT_GT(ui.rebuilds, 1);
    EXPECT_GT(audio.strictChecks, 0);
}

} // namespace
