// SPDX-License-Identifier: MIT
#include "programs/controller_map.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Exercises ControllerMap on one thread: each test builds its own map, and what a change did is
// read back through controllerFor, snapshot or a walk. The helper here stores the ids of a walk in
// the order they are visited, so comparing its vector with an expected one checks order as well as
// membership. Ids and controllers at and just past the ends of their ranges are tried too, where a
// call must leave the map as it was.
std::vector<int> boundTo(const ControllerMap& map, int controller) {
    std::vector<int> ids;
    map.forEachBoundTo(controller, [&](int id) { ids.push_back(id); });
    return ids;
}

TEST(ControllerMap, StartsEmpty) {
    ControllerMap map;
    for (int id = 0; id < ControllerMap::kNumIds; ++id) {
        EXPECT_EQ(-1, map.controllerFor(id));
    }
    // Unbound ids hold -1, but nothing is bound to -1.
    EXPECT_TRUE(boundTo(map, -1).empty());
}

TEST(ControllerMap, RebuildTakesValidBytesOnly) {
    signed char bytes[ControllerMap::kNumIds];
    // Ids missing from the table below stay -1, so id 10 has to lose its earlier binding in the
    // rebuild.
    for (signed char& b : bytes) {
        b = -1;
    }
    // 127 is the highest controller and must survive; -2 and -128 must read back as -1, not as
    // themselves.
    const struct {
        int id;
        signed char byte;
        int expected;
    } cases[] = {{0, 0, 0}, {1, 127, 127}, {2, -1, -1}, {3, -2, -1}, {4, -128, -1}, {39, 21, 21}};
    for (const auto& c : cases) {
        bytes[c.id] = c.byte;
    }
    ControllerMap map;
    map.bind(10, 5); // a rebuild replaces what was there
    map.rebuild(bytes);
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, map.controllerFor(c.id)) << "id " << c.id;
    }
    EXPECT_EQ(-1, map.controllerFor(10));

    // A null table clears the map: ids 0, 1 and 39 were still bound just before.
    map.rebuild(nullptr);
    for (int id = 0; id < ControllerMap::kNumIds; ++id) {
        EXPECT_EQ(-1, map.controllerFor(id));
    }
}

TEST(ControllerMap, BindReplacesAndRejectsOutOfRange) {
    ControllerMap map;
    EXPECT_TRUE(map.bind(11, 20));
    EXPECT_TRUE(map.bind(11, 21));
    EXPECT_EQ(21, map.controllerFor(11));

    const struct {
        int id;
        int controller;
    } rejected[] = {{-1, 5}, {kNumParams, 5}, {1000, 5}, {3, -1}, {3, 128}, {3, -200}};
    for (const auto& r : rejected) {
        EXPECT_FALSE(map.bind(r.id, r.controller)) << r.id << " " << r.controller;
    }
    // The refused calls must leave no trace: id 3 is still unbound and id 11 keeps 21.
    signed char bytes[ControllerMap::kNumIds];
    map.snapshot(bytes);
    for (int id = 0; id < ControllerMap::kNumIds; ++id) {
        EXPECT_EQ(id == 11 ? 21 : -1, bytes[id]) << "id " << id;
    }
    EXPECT_EQ(-1, map.controllerFor(-1));
    EXPECT_EQ(-1, map.controllerFor(kNumParams));
}

TEST(ControllerMap, UnbindReportsWhetherThereWasABinding) {
    ControllerMap map;
    map.bind(7, 1);
    EXPECT_TRUE(map.unbind(7));
    EXPECT_FALSE(map.unbind(7));
    EXPECT_FALSE(map.unbind(8));
    EXPECT_FALSE(map.unbind(-1));
    EXPECT_FALSE(map.unbind(40));
    EXPECT_EQ(-1, map.controllerFor(7));
}

TEST(ControllerMap, WalkVisitsIdsOfOneControllerInAscendingOrder) {
    ControllerMap map;
    // Bound out of order on purpose, so the ascending result can't come from the order of binding.
    map.bind(13, 21);
    map.bind(2, 21);
    map.bind(39, 21);
    map.bind(11, 21);
    map.bind(12, 22);
    EXPECT_EQ((std::vector<int>{2, 11, 13, 39}), boundTo(map, 21));
    EXPECT_EQ((std::vector<int>{12}), boundTo(map, 22));
    EXPECT_TRUE(boundTo(map, 23).empty());
}

TEST(ControllerMap, ManyChangesReuseSnapshotsWithoutLosingState) {
    ControllerMap map;
    int expected[ControllerMap::kNumIds];
    for (int& e : expected) {
        e = -1;
    }
    for (int i = 0; i < 1000; ++i) {
        // The step of 7 shares no factor with the 40 ids, so 40 passes touch each id once. Id 21
        // comes up at i = 3, 43 and so on up to 963, and ends on controller 963 % 128 = 67.
        const int id = (i * 7) % ControllerMap::kNumIds;
        if (i % 5 == 4) {
            map.unbind(id);
            expected[id] = -1;
        } else {
            map.bind(id, i % 128);
            expected[id] = i % 128;
        }
    }
    for (int id = 0; id < ControllerMap::kNumIds; ++id) {
        EXPECT_EQ(expected[id], map.controllerFor(id)) << "id " << id;
    }
}

} // namespace
