// SPDX-License-Identifier: MIT
// Every edition against the parameter description: the VST 2.4 dispatcher's
// names and texts, the Turtle as lilv reads it, and CLAP's parameter infos
// and texts. The LV2 Turtle and the CLAP parameter list are also pinned as
// fixtures, so that a change to what hosts see is a decision.
#include <gtest/gtest.h>

#include <lv2/units/units.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "parameters/vorlex_param_description.h"
#include "tests/clap/clap_test_host.h"
#include "tests/host/vst_test_host.h"
#include "tests/lv2/lv2_test_support.h"

namespace {

// Loads the built plug-in in its VST 2.4, LV2 and CLAP forms and compares what each tells a host
// with the rows of kVorlexParams. Each form has a fixture class whose SetUp must succeed before
// its tests run, and those tests walk the rows and ask the host side for names, ranges, units and
// texts. For LV2 and CLAP, the Turtle and a printed parameter list also go through expectFixture,
// which compares them with a stored file. A deliberate change to what hosts see therefore needs
// both the description and the stored file updated.
std::string fileText(const std::string& path) {
    // Binary mode keeps line endings as they are, so the comparison with a fixture is byte for
    // byte.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // A file that cannot be opened adds no characters, so the caller gets an empty string and no
    // error. A missing fixture thus shows up as a difference, and the actual text is written out.
    s << in.rdbuf();
    return s.str();
}

// A fixture that differs is written beside the build for a look (and a copy, if meant).
void expectFixture(const std::string& actual, const char* fixture) {
    const std::string path = std::string(VORLEX_FIXTURES) + "/" + fixture;
    const std::string want = fileText(path);
    if (actual != want) {
        const std::string got = std::string(VORLEX_ACTUAL) + "/" + fixture;
        // The temporary stream closes at the end of this statement, so the file is complete when
        // the failure message names it.
        std::ofstream(got, std::ios::binary) << actual;
        ADD_FAILURE() << "what hosts see changed: compare " << got << " with " << path
                      << "; copy it over if the change is meant";
    }
}

class Vst : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the host
        // without checking it again.
        ASSERT_TRUE(host.load(VORLEX_PLUGIN_PATH, &why)) << why;
        ASSERT_NE(host.instantiate(), nullptr);
    }
    // Asks the plug-in itself to turn a natural value into a VST value, which it writes through
    // the pointer. If the call goes unanswered the result stays -1, outside the 0 to 1 range.
    float vstOf(long id, float natural) {
        float vst = -1;
        host.dispatch(effVendorSpecific, 12345, id, &vst, natural);
        return vst;
    }
    VstTestHost host;
};

TEST_F(Vst, NamesUnitsAndChoiceTextsAreTheDescriptions) {
    ASSERT_EQ(host.effect()->numParams, kNumVorlexParams);
    // Loop length comes before the triplets switch in the rows, so its texts are checked while
    // triplets are off. The sweep further down leaves the switch on only after that.
    host.setParameter(kParamTriplets, 0.f); // the plain lengths
    for (const VorlexParamDescription& d : kVorlexParams) {
        SCOPED_TRACE(d.symbol);
        EXPECT_EQ(host.paramName(d.id), d.name);
        EXPECT_EQ(host.paramLabel(d.id), unitDescription(d.unit).label);
        for (int k = 0; k < d.choices.count; ++k) {
            host.setParameter(d.id, vstOf(d.id, d.choices.items[k].natural));
            EXPECT_EQ(host.paramDisplay(d.id), choiceText(d.choices.items[k], 8));
        }
        // No text starts or ends with padding, anywhere in the range.
        for (int i = 0; i <= 20; ++i) {
            // The 21 positions run from 0 to 1 in steps of 0.05, both ends included.
            host.setParameter(d.id, i / 20.f);
            const std::string text = host.paramDisplay(d.id);
            // Must be fatal, since front() and back() on an empty string are undefined.
            ASSERT_FALSE(text.empty()) << i;
            EXPECT_NE(text.front(), ' ') << '"' << text << '"';
            EXPECT_NE(text.back(), ' ') << '"' << text << '"';
            // A number shows the description's decimals.
            const size_t point = text.find('.');
            // A negative textDecimals means there is no count to check. Loop lengths and label
            // texts are left out as well.
            if (textDecimals(d) >= 0 && d.text != kTextLoopLength && d.text != kTextLabels) {
                // Counts the characters after the point: "12.50" has size 5 and its point at 2,
                // which gives 2. A text without a point counts as 0 decimals.
                EXPECT_EQ(point == std::string::npos ? 0 : text.size() - point - 1,
                          static_cast<size_t>(textDecimals(d)))
                    << text;
            }
        }
    }
}

class Lv2 : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(world.plugin, nullptr) << "the bundle was not found"; }
    bool has(const LilvPort* port, const char* property) {
        LilvNode* p = world.uri(property);
        // Kept in a variable so that the node can be freed before returning.
        const bool yes = lilv_port_has_property(world.plugin, port, p);
        lilv_node_free(p);
        return yes;
    }
    lv2test::World world;
};

TEST_F(Lv2, PortsAreTheDescriptions) {
    const char* kLogarithmic = "http://lv2plug.in/ns/ext/port-props#logarithmic";
    // Created once for all ports and freed after the loop, as nodes made from a URI belong to the
    // caller.
    LilvNode* unitKey = world.uri(LV2_UNITS__unit);
    LilvNode* symbolKey = world.uri(LV2_UNITS__symbol);
    for (const VorlexParamDescription& d : kVorlexParams) {
        SCOPED_TRACE(d.symbol);
        const LilvPort* port = lilv_plugin_get_port_by_index(
            world.plugin, vorlex::lv2::controlPort(static_cast<uint32_t>(d.id)));
        ASSERT_NE(port, nullptr);
        // The symbol belongs to the port and must not be freed, unlike the name fetched next,
        // which is a new node.
        EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(world.plugin, port)), d.symbol);
        LilvNode* name = lilv_port_get_name(world.plugin, port);
        EXPECT_STREQ(lilv_node_as_string(name), d.name);
        lilv_node_free(name);

        LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
        // Hands over three new nodes, which are freed below once the default has been copied into
        // defValue.
        lilv_port_get_range(world.plugin, port, &def, &min, &max);
        ASSERT_TRUE(def && min && max);
        EXPECT_EQ(lilv_node_as_float(min), hostMin(d));
        EXPECT_EQ(lilv_node_as_float(max), hostMax(d));
        const float defValue = lilv_node_as_float(def);
        EXPECT_GE(defValue, hostMin(d));
        EXPECT_LE(defValue, hostMax(d));
        if (isStepped(d)) {
            EXPECT_EQ(defValue, std::round(defValue)) << "a stepped default is whole";
        }
        lilv_node_free(def);
        lilv_node_free(min);
        lilv_node_free(max);

        // The port properties follow from the kind alone. A choice is both an enumeration and an
        // integer, a count is only an integer, and a switch is only toggled.
        EXPECT_EQ(has(port, LV2_CORE__toggled), d.kind == kKindSwitch);
        EXPECT_EQ(has(port, LV2_CORE__enumeration), d.kind == kKindChoice);
        EXPECT_EQ(has(port, LV2_CORE__integer), d.kind == kKindChoice || d.kind == kKindCount);
        EXPECT_EQ(has(port, kLogarithmic), d.kind == kKindLogarithmic);

        LilvNodes* units = lilv_port_get_value(world.plugin, port, unitKey);
        const VorlexUnitDescription& u = unitDescription(d.unit);
        // There are three cases: a term from the LV2 units vocabulary, a unit defined in the
        // Turtle itself, or no unit at all.
        if (u.lv2Term) {
            ASSERT_EQ(lilv_nodes_size(units), 1u);
            const std::string term = u.lv2Term;
            // Lilv gives the full URI while the description has a prefixed term, so the part after
            // the colon is put behind LV2_UNITS_PREFIX.
            EXPECT_EQ(lilv_node_as_uri(lilv_nodes_get_first(units)),
                      std::string(LV2_UNITS_PREFIX) + term.substr(term.find(':') + 1));
        } else if (u.lv2Name) {
            // Described in place: a blank node with our symbol, which hosts show.
            ASSERT_EQ(lilv_nodes_size(units), 1u);
            const LilvNode* unit = lilv_nodes_get_first(units);
            EXPECT_TRUE(lilv_node_is_blank(unit));
            LilvNode* symbol = lilv_world_get(world.world, unit, symbolKey, nullptr);
            ASSERT_NE(symbol, nullptr);
            EXPECT_STREQ(lilv_node_as_string(symbol), u.label);
            lilv_node_free(symbol);
        } else {
            EXPECT_EQ(lilv_nodes_size(units), 0u);
        }
        lilv_nodes_free(units);

        // Scale points: a choice's indexes, or a switch's two states, with their labels.
        LilvScalePoints* points = lilv_port_get_scale_points(world.plugin, port);
        // Lilv returns null for a port without scale points, which counts as 0 here.
        EXPECT_EQ(points ? static_cast<int>(lilv_scale_points_size(points)) : 0, d.choices.count);
        bool defaultIsAPoint = false;
        LILV_FOREACH(scale_points, i, points) {
            const LilvScalePoint* sp = lilv_scale_points_get(points, i);
            const float value = lilv_node_as_float(lilv_scale_point_get_value(sp));
            // For a choice the point's value is the index itself. For a switch it is a natural
            // value, so anything but the first state's value is taken as index 1, and the
            // comparison below then rejects a value that is neither.
            const int k = d.kind == kKindChoice ? static_cast<int>(value)
                                                : (value == d.choices.items[0].natural ? 0 : 1);
            // Both bounds are checked fatally because k indexes the choices next.
            ASSERT_GE(k, 0);
            ASSERT_LT(k, d.choices.count);
            EXPECT_EQ(value,
                      d.kind == kKindChoice ? static_cast<float>(k) : d.choices.items[k].natural);
            EXPECT_STREQ(lilv_node_as_string(lilv_scale_point_get_label(sp)),
                         d.choices.items[k].label);
            defaultIsAPoint = defaultIsAPoint || value == defValue;
        }
        if (points) {
            EXPECT_TRUE(defaultIsAPoint) << "the default selects one of the points";
            lilv_scale_points_free(points);
        }
    }
    lilv_node_free(symbolKey);
    lilv_node_free(unitKey);
}

// The release's version numbers are no part of the pin.
TEST_F(Lv2, TheTurtleIsThePinnedOne) {
    std::istringstream ttl(fileText(std::string(VORLEX_LV2_BUNDLE) + "/vorlex.ttl"));
    std::string kept, line;
    while (std::getline(ttl, line)) {
        if (line.find("lv2:minorVersion") == std::string::npos &&
            line.find("lv2:microVersion") == std::string::npos) {
            // getline removes the newline, so it is put back. The fixture must be stored without
            // the version lines, because only the built Turtle is filtered.
            kept += line + "\n";
        }
    }
    expectFixture(kept, "vorlex.ttl");
}

class Clap : public ::testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(host.load(VORLEX_CLAP_PATH, &why)) << why;
        ASSERT_NE(host.create(), nullptr);
        // Extensions are asked of a created plug-in, so this has to follow host.create().
        params = host.ext<clap_plugin_params>(CLAP_EXT_PARAMS);
        ASSERT_NE(params, nullptr);
    }
    std::string text(clap_id id, double v) {
        char buf[256] = {};
        // The text is copied into the returned string before buf goes out of scope. A refusal
        // gives a marker that would then show in the pinned list.
        return params->value_to_text(host.plugin(), id, v, buf, sizeof buf) ? buf : "<refused>";
    }
    ClapTestHost host;
    const clap_plugin_params* params = nullptr;
};

TEST_F(Clap, ParametersAreTheDescriptionsAndTheirTextsRoundTrip) {
    ASSERT_EQ(params->count(host.plugin()), static_cast<uint32_t>(kNumVorlexParams));
    std::ostringstream list; // the pinned list: what a host's parameter view shows
    for (const VorlexParamDescription& d : kVorlexParams) {
        SCOPED_TRACE(d.symbol);
        clap_param_info info{};
        // The id is passed as the index, so the CLAP parameters have to be listed in the order of
        // the rows.
        ASSERT_TRUE(params->get_info(host.plugin(), static_cast<uint32_t>(d.id), &info));
        EXPECT_EQ(info.id, static_cast<clap_id>(d.id));
        EXPECT_STREQ(info.name, d.name);
        EXPECT_EQ(info.min_value, hostMin(d));
        EXPECT_EQ(info.max_value, hostMax(d));
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_STEPPED) != 0, isStepped(d));
        EXPECT_EQ((info.flags & CLAP_PARAM_IS_ENUM) != 0, d.kind == kKindChoice);
        char line[512];
        std::snprintf(line, sizeof line, "%u %s [%g, %g] default %g flags %#x:", info.id, info.name,
                      info.min_value, info.max_value, info.default_value, info.flags);
        list << line;

        // Every stepped value, and a few points of a continuous range, read back from their text.
        const double step = isStepped(d) ? 1.0 : (info.max_value - info.min_value) / 4.0;
        // The small margin keeps the last point when the added steps land just above the maximum.
        for (double v = info.min_value; v <= info.max_value + 1e-9; v += step) {
            const std::string shown = text(info.id, v);
            list << " " << shown << ";";
            double back = std::nan("");
            ASSERT_TRUE(params->text_to_value(host.plugin(), info.id, shown.c_str(), &back))
                << shown;
            // The texts are compared rather than the numbers, because a rounded text cannot give
            // back the exact value of a continuous parameter.
            EXPECT_EQ(text(info.id, back), shown);
            if (d.kind == kKindChoice && d.id != kParamLoopLength) {
                // The host value of a choice is its index, so v selects the expected item.
                EXPECT_EQ(shown, choiceText(d.choices.items[static_cast<int>(v)], 8));
                EXPECT_EQ(back, v);
            }
        }
        list << "\n";
    }
    // Reached only if no ASSERT above has failed, so a partial list is never compared or written
    // out.
    expectFixture(list.str(), "clap_params.txt");
}

} // namespace
