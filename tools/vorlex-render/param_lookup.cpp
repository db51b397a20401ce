// SPDX-License-Identifier: MIT
// Built from the parameter description, with the parameter manager's conversion
// to the values hosts exchange; the one place the renderer knows Vorlex's parameters.
#include "tools/vorlex-render/param_lookup.h"

#include "editions/adapter/text_match.h"
#include "parameters/vorlex_param_description.h"
#include "parameters/vorlex_parameter_manager.h"
#include "platform/vst/aeffect.h"
#include "tools/vorlex-render/errors.h"
#include "tools/vorlex-render/words.h"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace vorlex::render {
namespace {

using adapter::sameIgnoringCase;
using adapter::trimmed;

// Turns a parameter name and a typed value into the index and the 0 to 1 value the plug-in takes,
// and prints the parameter list. The constructor fills rows only for a plug-in it recognises;
// while rows is empty, names come from the host and values are plain numbers from 0 to 1. apply()
// calls find(), which picks the parameter and the form its value is read in, then valueFor(),
// which converts the text. Both valueFor() and list() go through current(), which asks the host
// whether triplets are on, so a setting applied earlier can change which loop lengths a later one
// accepts.
std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// find() and list() use a parameter's index as its position in rows, so kVorlexParams has to be in
// id order. Limits are stored in host units, the ones users type, while naturals holds the values
// the parameter manager converts from. Kinds without a case here keep the default of Described.
std::vector<ParamLookup::Described> describeVorlex() {
    std::vector<ParamLookup::Described> rows;
    for (const VorlexParamDescription& p : kVorlexParams) {
        ParamLookup::Described d;
        d.index = static_cast<int>(p.id);
        d.symbol = p.symbol;
        d.longName = p.name;
        d.shortName = p.shortName;
        d.unit = unitDescription(p.unit).label;
        d.min = hostMin(p);
        d.max = hostMax(p);
        d.description = &p;
        switch (p.kind) {
        case kKindLogarithmic:
            d.kind = ParamLookup::Kind::Logarithmic;
            break;
        case kKindCount:
            d.kind = p.text == kTextBitCount ? ParamLookup::Kind::Bits : ParamLookup::Kind::Count;
            break;
        case kKindChoice:
            d.kind = ParamLookup::Kind::Choice;
            break;
        case kKindSwitch:
            d.kind = ParamLookup::Kind::Switch;
            break;
        default:
            break;
        }
        // Setting the unit lets stripUnit() accept "12 bits" as well as "12".
        if (d.kind == ParamLookup::Kind::Bits) {
            d.unit = "bits";
        }
        for (int k = 0; k < p.choices.count; ++k) {
            d.labels.emplace_back(p.choices.items[k].label);
            d.naturals.push_back(p.choices.items[k].natural);
        }
        // A switch that lists no choices of its own still needs labels, both for rangeText() and
        // for matching typed text.
        if (d.kind == ParamLookup::Kind::Switch && d.labels.empty()) {
            d.labels = {"Off", "On"};
            d.naturals = {0.f, 1.f};
        }
        rows.push_back(d);
    }
    return rows;
}

// The text minus a trailing unit (any case, spaces before it allowed); false if absent.
bool stripUnit(const std::string& text, const std::string& unit, std::string& number) {
    // Text no longer than the unit has no room for a number, and the test also keeps the
    // subtraction below from wrapping around.
    if (unit.empty() || text.size() <= unit.size()) {
        return false;
    }
    const std::string tail = text.substr(text.size() - unit.size());
    if (!sameIgnoringCase(tail, unit)) {
        return false;
    }
    number = trimmed(text.substr(0, text.size() - unit.size()));
    return !number.empty();
}

// Only spaces and the ends of the name bound a word: "Mix" is found in "Effects Mix Mode", "ix" is
// not. Every position is tried, so an early match inside a word does not hide a later whole one.
bool wordBoundaryMatch(const std::string& name, const std::string& part) {
    if (part.empty() || part.size() > name.size()) {
        return false;
    }
    for (size_t at = 0; at + part.size() <= name.size(); ++at) {
        const bool startsWord = at == 0 || name[at - 1] == ' ';
        const size_t end = at + part.size();
        const bool endsWord = end == name.size() || name[end] == ' ';
        if (startsWord && endsWord && sameIgnoringCase(name.substr(at, part.size()), part)) {
            return true;
        }
    }
    return false;
}

} // namespace

// Both the ID and the parameter count must match before the table is used, since its rows are
// addressed by the plug-in's own indexes.
ParamLookup::ParamLookup(PluginHost& h) : host(h) {
    if (host.effect()->uniqueID == vstFourCC('H', 'V', 'v', 'x') &&
        host.numParams() == kNumParams) {
        rows = describeVorlex();
        static_assert(kNumVorlexParams == kNumParams, "one description per parameter");
    }
}

// The result may refer to loopLengthNow, which the next call can overwrite, so use it before
// calling again. With triplets off, or for other parameters, the row itself comes back.
const ParamLookup::Described& ParamLookup::current(const Described& d) {
    if (d.index != kParamLoopLength || host.getParameter(kParamTriplets) <= 0.5f) {
        return d;
    }
    loopLengthNow = d;
    loopLengthNow.labels.clear();
    loopLengthNow.naturals.clear();
    // Positions are spread evenly from 0 to 1: a list of 5 would get 0, 0.25, 0.5, 0.75 and 1.
    for (int i = 0; i < VorlexParameterManager::kNumTripLoopLengths; ++i) {
        loopLengthNow.labels.emplace_back(VorlexParameterManager::kTripLoopStrs[i]);
        loopLengthNow.naturals.push_back(static_cast<float>(i) /
                                         (VorlexParameterManager::kNumTripLoopLengths - 1));
    }
    return loopLengthNow;
}

// Tries the strictest match first, so that an exact name wins over one that differs in case, and a
// part of a long name counts only when nothing else fits. An index or short name yields
// Form::Unit, a symbol or long name Form::Natural. Target points into rows, or holds null for a
// parameter without a description.
ParamLookup::Target ParamLookup::find(const std::string& name) {
    const int count = host.numParams();
    auto describedAt = [&](int i) -> const Described* {
        return i < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(i)] : nullptr;
    };
    // An index, and the names the plug-in reports, take values from 0 to 1 as before.
    if (!name.empty() && name.size() < 10 &&
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // At most 9 digits get here, and 999999999 still fits an int, so std::stoi cannot
        // overflow. A number out of range is an error at once and is not tried as a name.
        const int i = std::stoi(name);
        if (i < count) {
            return {i, Form::Unit, describedAt(i)};
        }
        throw UsageError("the plug-in has no parameter '" + name + "' (it has 0 to " +
                         std::to_string(count - 1) + "; see --list-params)");
    }
    // The names the plug-in gives, or for a described one its 8-character names, as before.
    auto unitName = [&](int i) {
        return rows.empty() ? host.paramName(i) : rows[static_cast<size_t>(i)].shortName;
    };
    for (int i = 0; i < count; ++i) {
        if (unitName(i) == name) {
            return {i, Form::Unit, describedAt(i)};
        }
    }
    for (const Described& d : rows) {
        if (d.symbol == name) {
            return {d.index, Form::Natural, &d};
        }
    }
    for (int i = 0; i < count; ++i) {
        if (sameIgnoringCase(trimmed(unitName(i)), trimmed(name))) {
            return {i, Form::Unit, describedAt(i)};
        }
    }
    for (const Described& d : rows) {
        if (sameIgnoringCase(d.longName, trimmed(name)) || sameIgnoringCase(d.symbol, name)) {
            return {d.index, Form::Natural, &d};
        }
    }
    // Part of a long name, in whole words: "Mix Mode" for "Effects Mix Mode".
    std::vector<const Described*> parts;
    for (const Described& d : rows) {
        if (wordBoundaryMatch(d.longName, trimmed(name))) {
            parts.push_back(&d);
        }
    }
    // A partial name is accepted only when it fits one parameter; otherwise the message lists the
    // candidates instead of picking the first.
    if (parts.size() == 1) {
        return {parts[0]->index, Form::Natural, parts[0]};
    }
    if (parts.size() > 1) {
        std::string names;
        for (const Described* d : parts) {
            names += (names.empty() ? "'" : ", '") + d->longName + "'";
        }
        throw UsageError("'" + name + "' could be any of " + names +
                         "; give the symbol or the name");
    }
    std::vector<std::string> known;
    known.reserve(static_cast<size_t>(count) + 2 * rows.size());
    for (int i = 0; i < count; ++i) {
        known.push_back(trimmed(unitName(i)));
    }
    for (const Described& d : rows) {
        known.push_back(d.symbol);
        known.push_back(d.longName);
    }
    throw UsageError("the plug-in has no parameter '" + name + "'" + suggestionText(name, known) +
                     " (see --list-params)");
}

// Labels are joined as "A, B or C", or "A or B" for two. Numeric limits of 20 and 20000 with unit
// Hz on a logarithmic parameter read "20 to 20000 Hz, logarithmic".
std::string ParamLookup::rangeText(const Described& d) {
    std::string text;
    switch (d.kind) {
    case Kind::Choice:
    case Kind::Switch:
        for (size_t i = 0; i < d.labels.size(); ++i) {
            text += (i == 0 ? "" : i + 1 == d.labels.size() ? " or " : ", ") + d.labels[i];
        }
        return text;
    case Kind::Bits:
        return "1 to 12 or 24 bits";
    default:
        return number(d.min) + " to " + number(d.max) + (d.unit.empty() ? "" : " " + d.unit) +
               (d.kind == Kind::Count ? ", whole numbers" : "") +
               (d.kind == Kind::Logarithmic ? ", logarithmic" : "");
    }
}

// Returns the 0 to 1 value for the host without setting anything, or throws UsageError with the
// setting as typed. Text is tried as a label first, then as a number in the form that find()
// chose.
float ParamLookup::valueFor(const Target& t, const std::string& name, const std::string& rawValue) {
    const std::string value = trimmed(rawValue);
    const std::string what = "--set " + name + "=" + rawValue + ": ";
    if (!t.described) {
        double v = 0;
        if (!parseDecimal(value, v)) {
            throw UsageError(what + "'" + value + "' is not a number; value must be 0 to 1");
        }
        if (v < 0.0 || v > 1.0) {
            throw UsageError(what + "value must be 0 to 1");
        }
        return static_cast<float>(v);
    }
    const Described& d = current(*t.described);
    VorlexParameterManager m;
    const long id = d.index;
    // A choice's text, in any form.
    for (size_t i = 0; i < d.labels.size(); ++i) {
        if (sameIgnoringCase(d.labels[i], value)) {
            return m.VSTvalueFromNaturalValue(id, d.naturals[i]);
        }
    }
    // Needed for switches with labels of their own, which take "on" and "off" as well.
    if (d.kind == Kind::Switch &&
        (sameIgnoringCase(value, "on") || sameIgnoringCase(value, "off"))) {
        return sameIgnoringCase(value, "on") ? 1.f : 0.f;
    }
    // Starts as the whole value, so a number without a unit is parsed as it stands.
    std::string digits = value;
    Form form = t.form;
    if (stripUnit(value, d.unit, digits)) {
        form = Form::Natural; // a number with its unit is a natural value in every form
    }
    double v = 0;
    if (!parseDecimal(digits, v)) {
        std::string hint;
        if (!d.labels.empty()) {
            hint = suggestionText(value, d.labels);
        }
        throw UsageError(what + d.longName + " takes " + rangeText(d) + hint);
    }
    // Already what the host takes, so it is returned without conversion: 0.5 means halfway,
    // whatever the parameter's units.
    if (form == Form::Unit) {
        if (v < 0.0 || v > 1.0) {
            throw UsageError(what + "value must be 0 to 1 (or give " + d.symbol + "=" +
                             rangeText(d) + ")");
        }
        return static_cast<float>(v);
    }
    // The value hosts exchange: natural units, a bit count, or a choice's position.
    switch (d.kind) {
    case Kind::Bits: {
        // 12 and 24 pass; 12.5, 13 and 0 do not.
        const bool ok = v == std::floor(v) && ((v >= 1 && v <= 12) || v == 24);
        if (!ok) {
            throw UsageError(what + d.longName + " takes " + rangeText(d));
        }
        break;
    }
    case Kind::Choice:
    case Kind::Switch: {
        // With 4 labels last is 3, so "2" picks the third label's natural value and "4" is
        // refused. The whole-number and range tests must precede the cast to an index.
        const double last = static_cast<double>(d.labels.size()) - 1;
        if (v != std::floor(v) || v < 0 || v > last) {
            throw UsageError(what + d.longName + " takes " + rangeText(d) + " (or 0 to " +
                             number(last) + ")");
        }
        return m.VSTvalueFromNaturalValue(id, d.naturals[static_cast<size_t>(v)]);
    }
    case Kind::Count:
        if (v != std::floor(v) || v < d.min || v > d.max) {
            throw UsageError(what + d.longName + " takes " + rangeText(d));
        }
        break;
    default:
        if (v < d.min || v > d.max) {
            throw UsageError(what + d.longName + " takes " + rangeText(d));
        }
        break;
    }
    // Two steps: the typed host units become a natural value, which the manager then maps to the 0
    // to 1 range. description is set here because a described target comes from describeVorlex(),
    // and current() copies it along.
    return m.VSTvalueFromNaturalValue(id,
                                      naturalFromHostValue(*d.description, static_cast<float>(v)));
}

// find() and valueFor() throw before the host is touched, so a rejected setting leaves the
// parameter as it was.
void ParamLookup::apply(const std::string& name, const std::string& value) {
    const Target t = find(name);
    host.setParameter(t.index, valueFor(t, name, value));
}

void ParamLookup::list(std::FILE* out) {
    for (int i = 0; i < host.numParams(); ++i) {
        const bool described = i < static_cast<int>(rows.size());
        const std::string name =
            described ? rows[static_cast<size_t>(i)].shortName : host.paramName(i);
        std::fprintf(out, "%3d  %-10s %.6f  %s", i, name.c_str(), host.getParameter(i),
                     host.paramDisplay(i).c_str());
        if (described) {
            const Described& d = current(rows[static_cast<size_t>(i)]);
            // Fills the display text up to 10 characters so that the symbols line up: 8 characters
            // get 2 spaces, and longer texts get none, as a negative width would mean left
            // alignment to printf.
            const int pad = std::max(0, 10 - static_cast<int>(host.paramDisplay(i).size()));
            std::fprintf(out, "%*s  %-20s %s: %s", pad, "", d.symbol.c_str(), d.longName.c_str(),
                         rangeText(d).c_str());
        }
        std::fprintf(out, "\n");
    }
}

} // namespace vorlex::render
