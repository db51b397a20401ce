// SPDX-License-Identifier: MIT
// Host values (what LV2 ports and CLAP parameters carry: natural units, a
// choice's index, a bit count) to and from the effect's VST values, through
// the effect's own natural-value conversions. Pure arithmetic around one
// dispatcher call: safe on the audio thread.
#pragma once

#include "editions/adapter/effect_host.h"
#include "parameters/vorlex_param_description.h"

#include <cmath>

namespace vorlex::adapter {

// False (and `out` untouched) for an id without a description or a value the effect declines.
inline bool hostValueFromVst(EffectHost& host, int32_t id, float vst, float& out) {
    const VorlexParamDescription* d = vorlexParam(id);
    float natural = 0;
    if (d == nullptr || !host.naturalFromVst(id, vst, natural)) {
        return false;
    }
    out = hostValueFromNatural(*d, natural);
    return true;
}

inline bool vstFromHostValue(EffectHost& host, int32_t id, float value, float& out) {
    const VorlexParamDescription* d = vorlexParam(id);
    return d != nullptr && std::isfinite(value) &&
           host.vstFromNatural(id, naturalFromHostValue(*d, value), out);
}

} // namespace vorlex::adapter
