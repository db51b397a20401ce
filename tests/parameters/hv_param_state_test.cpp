// SPDX-License-Identifier: MIT
#include "registry_fixture.h"

#include <cmath>
#include <memory>
#include <set>
#include <vector>

namespace {

// Exercises randomizing, numbered states and mementos on a registry of typed parameters. A state
// is a list of id and value pairs kept at a position, and a memento carries the current values
// together with the states. Entry 0 of a memento's list holds the current values and the created
// states follow, so the state at position n is entry n + 1. The registry is new for each test,
// which is why positions start again at 0.
TEST_F(RegistryTest, RandomizeHonoursTypeAndFlag) {
    reg.seedRandomize(1234);
    reg.setRandomizeable(kLin, false);
    reg.setNaturalValue(kLin, 3.f);
    std::set<float> seenInt, seenPct;
    for (int i = 0; i < 2000; ++i) {
        for (long id : {kLin, kOnOff, kBinary, kPct, kInt, kExp}) {
            reg.randomize(id);
        }
        EXPECT_FLOAT_EQ(reg.getNaturalValue(kLin), 3.f);
        const float onOff = reg.getVSTvalue(kOnOff);
        EXPECT_TRUE(onOff == 0.f || onOff == 1.f) << onOff;
        const float binary = reg.getVSTvalue(kBinary);
        EXPECT_TRUE(binary == 0.f || binary == 1.f) << binary;
        const float pct = reg.getVSTvalue(kPct);
        EXPECT_GE(pct, 0.f);
        EXPECT_LE(pct, 1.f);
        const float count = reg.getNaturalValue(kInt);
        EXPECT_EQ(count, std::floor(count));
        seenInt.insert(count);
        seenPct.insert(pct);
        EXPECT_GE(reg.getNaturalValue(kExp), 40.f);
        EXPECT_LE(reg.getNaturalValue(kExp), 20000.f);
    }
    EXPECT_EQ(seenInt.size(), 16u); // every count 0 .. 15
    // Percent values are drawn from a continuous range, so nearly all 2000 draws differ; a draw in
    // whole percents could give at most 101 values.
    EXPECT_GT(seenPct.size(), 1900u);
}

TEST_F(RegistryTest, RandomizeIsReproducibleAndLeavesTheAudioGeneratorAlone) {
    // Both generators start from the same seed, and the registry is handed only the first, so the
    // untouched one shows where the first should still be.
    HvRandom audio(77);
    HvRandom reference(77);
    reg.setRandomGenerator(&audio);
    auto run = [this]() {
        // Seeding inside the run makes the second run start over; without it the second run would
        // continue the sequence and differ.
        reg.seedRandomize(5);
        std::vector<float> values;
        for (int i = 0; i < 50; ++i) {
            reg.randomize(kPct);
            values.push_back(reg.getVSTvalue(kPct));
        }
        return values;
    };
    EXPECT_EQ(run(), run());
    // The 100 randomize calls above must have drawn nothing from the audio generator, or the two
    // would be out of step here.
    EXPECT_EQ(audio.next(), reference.next());
}

TEST_F(RegistryTest, CreateStateOrdersIdsAndCountsPositions) {
    hv_paramManager fresh;
    fresh.newParameter(2, "Two", "Two", "", 0.f, 1.f, 0.2f, kParamTypeLinear);
    fresh.newParameter(5, "Five", "Five", "", 0.f, 1.f, 0.5f, kParamTypeLinear);
    // The ids go in as 5, 2 and are expected back in ascending order.
    EXPECT_EQ(fresh.createState({5, 2}), 0);
    EXPECT_EQ(fresh.createState({2}), 1);
    std::unique_ptr<hv_paramManager::paramMemento> m(fresh.createMemento());
    const auto& states = m->getState();
    ASSERT_EQ(states.size(), 3u);
    ASSERT_EQ(states[1].size(), 2u);
    EXPECT_EQ(states[1][0].id, 2u);
    EXPECT_FLOAT_EQ(states[1][0].value, 0.2f);
    EXPECT_EQ(states[1][1].id, 5u);
    EXPECT_FLOAT_EQ(states[1][1].value, 0.5f);
}

TEST_F(RegistryTest, SaveAndRestoreState) {
    // The state takes the values at creation, 5 and 60; 999 is not registered.
    const int s = reg.createState({kLin, kPct, 999u});
    reg.setNaturalValue(kLin, 9.f);
    reg.restoreState(s);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kLin), 5.f); // the value at creation
    reg.setNaturalValue(kLin, 2.f);
    // Saving overwrites the state with the current 2 and 60, so the later restore undoes both the
    // 8 and the 10.
    reg.saveState(s);
    reg.setNaturalValue(kLin, 8.f);
    reg.setNaturalValue(kPct, 10.f);
    reg.restoreState(s);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kLin), 2.f);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kPct), 60.f);
    EXPECT_EQ(reg.getParameterCount(), 15); // the unregistered id stays unregistered

    // Positions that name no state do nothing.
    reg.setNaturalValue(kLin, 1.f);
    for (int bad : {-1, 1, 1000}) {
        reg.saveState(bad);
        reg.restoreState(bad);
    }
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kLin), 1.f);
}

TEST_F(RegistryTest, MementoBringsBackValuesAndExactlyItsStates) {
    reg.createState({kLin});
    reg.createState({kPct});
    reg.setNaturalValue(kInt, 4.f);
    std::unique_ptr<hv_paramManager::paramMemento> m(reg.createMemento());
    ASSERT_EQ(m->getState().size(), 3u);
    EXPECT_EQ(m->getState()[0].size(), 15u);

    reg.setNaturalValue(kInt, 11.f);
    reg.setNaturalValue(kLin, 0.f);
    // These two states come after the memento, so setting it has to drop them again.
    reg.createState({kInt});
    reg.createState({kDb});
    reg.setMemento(m.get());
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kInt), 4.f);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kLin), 5.f);

    std::unique_ptr<hv_paramManager::paramMemento> after(reg.createMemento());
    ASSERT_EQ(after->getState().size(), 3u);
    EXPECT_EQ(after->getState()[1][0].id, static_cast<uint32_t>(kLin));
    EXPECT_EQ(after->getState()[2][0].id, static_cast<uint32_t>(kPct));
    // A new state goes after the two restored ones.
    EXPECT_EQ(reg.createState({kInt}), 2);

    // A null memento leaves values as they are.
    reg.setMemento(nullptr);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kInt), 4.f);
}

TEST_F(RegistryTest, MementoIsIndependentCopy) {
    reg.createState({kLin});
    std::unique_ptr<hv_paramManager::paramMemento> m(reg.createMemento());
    hv_paramManager::paramMemento copy;
    copy.setState(m->getState());
    // The source is destroyed before the copy is used, so the copy has to own its data.
    m.reset();
    reg.setNaturalValue(kLin, 9.f);
    reg.setMemento(&copy);
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kLin), 5.f);
    hv_paramManager::paramMemento empty;
    // With no values to bring back, kLin keeps 5, yet the states are cleared and the next one gets
    // position 0.
    reg.setMemento(&empty); // no values, no states
    EXPECT_FLOAT_EQ(reg.getNaturalValue(kLin), 5.f);
    EXPECT_EQ(reg.createState({kLin}), 0);
}

} // namespace
