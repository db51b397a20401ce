// SPDX-License-Identifier: MIT
// What --set and --list-params know about a plug-in's parameters. Every plug-in
// answers to its parameter indices and the names it reports, with values from 0
// to 1. Vorlex is described as well (from its parameter description): symbols,
// long names, natural values with their units, and the texts of its choices.
#pragma once

#include "tools/vorlex-render/plugin_host.h"

#include <cstdio>

struct VorlexParamDescription;
#include <string>
#include <vector>

namespace vorlex::render {

class ParamLookup {
public:
    explicit ParamLookup(PluginHost& host);

    // Sets NAME to VALUE (see --help); throws UsageError with a one-line message.
    void apply(const std::string& name, const std::string& value);
    // One line per parameter: index, name, value from 0 to 1, display, and for a
    // described plug-in the symbol, long name, range, unit and choices.
    void list(std::FILE* out);

    enum class Kind { Continuous, Logarithmic, Count, Choice, Switch, Bits };
    struct Described {
        int index = 0;
        std::string symbol, longName, shortName, unit;
        Kind kind = Kind::Continuous;
        float min = 0, max = 1;
        std::vector<std::string> labels; // choices and switches, with their natural values
        std::vector<float> naturals;
        const VorlexParamDescription* description = nullptr;
    };

private:
    enum class Form { Unit, Natural }; // how a bare number is taken
    struct Target {
        int index = -1;
        Form form = Form::Unit;
        const Described* described = nullptr;
    };
    Target find(const std::string& name);
    float valueFor(const Target& target, const std::string& name, const std::string& value);
    // Loop Length's choices follow the Triplets switch as it is now.
    const Described& current(const Described& d);
    std::string rangeText(const Described& d);

    PluginHost& host;
    std::vector<Described> rows; // empty for a plug-in that is not described
    Described loopLengthNow;
};

} // namespace vorlex::render
