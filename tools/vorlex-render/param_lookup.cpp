// Built from the parameter table, the LV2 symbols and the parameter manager's
// conversions and texts; the one place the renderer knows Vorlex's parameters.
#include "tools/vorlex-render/param_lookup.h"

#include "parameters/vorlex_param_table.h"
#include "parameters/vorlex_parameter_manager.h"
#include "platform/adapter/text_match.h"
#include "platform/lv2/vorlex_lv2.h"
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

std::string valueText(VorlexParameterManager& m, long id, float natural) {
    m.setNaturalValue(id, natural);
    char text[64] = {};
    m.getValueString(id, text, 32);
    return trimmed(text);
}

bool looksNumeric(const std::string& s) {
    double v = 0;
    return parseDecimal(s, v);
}

// Bit Resolution keeps a percentage; what a user hears is the bit count it gives:
// trunc(p * 0.12 + 1) bits below 99 %, 24 from there.
float percentForBits(float bits) {
    return bits >= 24.f ? 100.f : (bits - 0.5f) / 0.12f;
}

std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

std::vector<ParamLookup::Described> describeVorlex() {
    VorlexParameterManager m;
    std::vector<ParamLookup::Described> rows;
    for (long id = 0; id < kNumParams; ++id) {
        ParamLookup::Described d;
        d.index = static_cast<int>(id);
        d.symbol = lv2::kControlSymbols[id];
        char name[64] = {};
        m.getName(id, name, 63);
        d.longName = name;
        d.min = m.getMinimumValue(id);
        d.max = m.getMaximumValue(id);
        if (id < kParamTrigger1) {
            d.unit = kVorlexParamTable[id].units;
        }
        const hv_paramTypes type = m.getType(id);
        if (id == kParamLoopLength) {
            d.kind = ParamLookup::Kind::Choice;
            for (int i = 0; i < VorlexParameterManager::kNumLoopLengths; ++i) {
                d.labels.emplace_back(VorlexParameterManager::kLoopStrs[i]);
                d.naturals.push_back(static_cast<float>(i) /
                                     (VorlexParameterManager::kNumLoopLengths - 1));
            }
        } else if (id == kParamBitResolution) {
            d.kind = ParamLookup::Kind::Bits;
            d.unit = "bits";
            d.min = 1;
            d.max = 24;
        } else if (type == kParamTypeOnOff || type == kParamTypeInteger) {
            std::vector<std::string> texts;
            std::vector<float> naturals;
            for (float v = d.min; v <= d.max; v += 1.f) {
                texts.push_back(valueText(m, id, v));
                naturals.push_back(v);
            }
            const bool words = std::none_of(texts.begin(), texts.end(), looksNumeric);
            if (words) {
                d.kind =
                    type == kParamTypeOnOff ? ParamLookup::Kind::Switch : ParamLookup::Kind::Choice;
                d.labels = texts;
                d.naturals = naturals;
            } else {
                d.kind = ParamLookup::Kind::Count;
            }
        } else if (type == kParamTypeExponential) {
            d.kind = ParamLookup::Kind::Logarithmic;
        }
        rows.push_back(d);
    }
    return rows;
}

// The text minus a trailing unit (any case, spaces before it allowed); false if absent.
bool stripUnit(const std::string& text, const std::string& unit, std::string& number) {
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

ParamLookup::ParamLookup(PluginHost& h) : host(h) {
    if (host.effect()->uniqueID == vstFourCC('H', 'V', 'v', 'x') &&
        host.numParams() == kNumParams) {
        rows = describeVorlex();
    }
}

const ParamLookup::Described& ParamLookup::current(const Described& d) {
    if (d.index != kParamLoopLength || host.getParameter(kParamTriplets) <= 0.5f) {
        return d;
    }
    loopLengthNow = d;
    loopLengthNow.labels.clear();
    loopLengthNow.naturals.clear();
    for (int i = 0; i < VorlexParameterManager::kNumTripLoopLengths; ++i) {
        loopLengthNow.labels.emplace_back(VorlexParameterManager::kTripLoopStrs[i]);
        loopLengthNow.naturals.push_back(static_cast<float>(i) /
                                         (VorlexParameterManager::kNumTripLoopLengths - 1));
    }
    return loopLengthNow;
}

ParamLookup::Target ParamLookup::find(const std::string& name) {
    const int count = host.numParams();
    auto describedAt = [&](int i) -> const Described* {
        return i < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(i)] : nullptr;
    };
    // An index, and the names the plug-in reports, take values from 0 to 1 as before.
    if (!name.empty() && name.size() < 10 &&
        std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        const int i = std::stoi(name);
        if (i < count) {
            return {i, Form::Unit, describedAt(i)};
        }
        throw UsageError("the plug-in has no parameter '" + name + "' (it has 0 to " +
                         std::to_string(count - 1) + "; see --list-params)");
    }
    for (int i = 0; i < count; ++i) {
        if (host.paramName(i) == name) {
            return {i, Form::Unit, describedAt(i)};
        }
    }
    for (const Described& d : rows) {
        if (d.symbol == name) {
            return {d.index, Form::Natural, &d};
        }
    }
    for (int i = 0; i < count; ++i) {
        if (sameIgnoringCase(trimmed(host.paramName(i)), trimmed(name))) {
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
        known.push_back(trimmed(host.paramName(i)));
    }
    for (const Described& d : rows) {
        known.push_back(d.symbol);
        known.push_back(d.longName);
    }
    throw UsageError("the plug-in has no parameter '" + name + "'" + suggestionText(name, known) +
                     " (see --list-params)");
}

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
    if (d.kind == Kind::Switch &&
        (sameIgnoringCase(value, "on") || sameIgnoringCase(value, "off"))) {
        return sameIgnoringCase(value, "on") ? 1.f : 0.f;
    }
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
    if (form == Form::Unit) {
        if (v < 0.0 || v > 1.0) {
            throw UsageError(what + "value must be 0 to 1 (or give " + d.symbol + "=" +
                             rangeText(d) + ")");
        }
        return static_cast<float>(v);
    }
    const auto natural = static_cast<float>(v);
    switch (d.kind) {
    case Kind::Bits: {
        const bool ok = v == std::floor(v) && ((v >= 1 && v <= 12) || v == 24);
        if (!ok) {
            throw UsageError(what + d.longName + " takes " + rangeText(d));
        }
        return m.VSTvalueFromNaturalValue(id, percentForBits(natural));
    }
    case Kind::Choice:
    case Kind::Switch:
    case Kind::Count: {
        // Loop Length's natural value is its position from 0 to 1; the others are whole.
        const bool whole = d.index == kParamLoopLength || v == std::floor(v);
        if (!whole || v < d.min || v > d.max) {
            throw UsageError(what + d.longName + " takes " + rangeText(d) +
                             (d.kind == Kind::Count
                                  ? ""
                                  : " (or " + number(d.min) + " to " + number(d.max) + ")"));
        }
        break;
    }
    default:
        if (v < d.min || v > d.max) {
            throw UsageError(what + d.longName + " takes " + rangeText(d));
        }
        break;
    }
    return m.VSTvalueFromNaturalValue(id, natural);
}

void ParamLookup::apply(const std::string& name, const std::string& value) {
    const Target t = find(name);
    host.setParameter(t.index, valueFor(t, name, value));
}

void ParamLookup::list(std::FILE* out) {
    for (int i = 0; i < host.numParams(); ++i) {
        std::fprintf(out, "%3d  %-10s %.6f  %s", i, host.paramName(i).c_str(), host.getParameter(i),
                     host.paramDisplay(i).c_str());
        if (i < static_cast<int>(rows.size())) {
            const Described& d = current(rows[static_cast<size_t>(i)]);
            const int pad = std::max(0, 10 - static_cast<int>(host.paramDisplay(i).size()));
            std::fprintf(out, "%*s  %-20s %s: %s", pad, "", d.symbol.c_str(), d.longName.c_str(),
                         rangeText(d).c_str());
        }
        std::fprintf(out, "\n");
    }
}

} // namespace vorlex::render
