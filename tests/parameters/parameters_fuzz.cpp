// SPDX-License-Identifier: MIT
// Arbitrary values, ids, lengths and texts against both parameter sets: no
// crash, no write past the caller's buffer, DSP indexes always in their tables.
#include "parameters/vorlex_parameter_manager.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Reads the fuzzer's bytes as a series of operations: an operation byte, an id byte, four bytes of
// a float and a length byte, with more bytes for some calls. The top bit of the operation byte
// picks one of two managers and its low four bits the call. Both managers live as long as the
// process, so a value stored by one operation is met by later ones and even by later inputs. Wrong
// results abort, while overruns are left to a memory checker.
struct Input {
    const uint8_t* data;
    size_t size;
    // Gives zeros once the data has run out, so a record cut short still executes.
    uint8_t byte() {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    float real() {
        // Four raw bytes, highest first, can form any float, including NaN and the infinities; 3f
        // 80 00 00 is 1.0.
        uint32_t bits = 0;
        for (int i = 0; i < 4; ++i)
            bits = bits << 8 | byte();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
};

hv_paramManager& generic() {
    static hv_paramManager* reg = [] {
        auto* r = new hv_paramManager();
        // Rows are looked up by type number, so their order must follow hv_paramTypes, with one
        // row for each type up to the MIDI note.
        const float ranges[][2] = {{0, 10},   {0, 1},     {0, 100}, {0, 10},   {40, 20000},
                                   {-40, 6},  {0, 15},    {0, 14},  {0, 1000}, {0.1f, 10},
                                   {0, 1000}, {0.1f, 10}, {0, 127}};
        for (int t = 0; t <= kParamTypeMidiNote; ++t)
            r->newParameter(t, "Generic Parameter", "Generic", "unit", ranges[t][0], ranges[t][1],
                            ranges[t][0], static_cast<hv_paramTypes>(t));
        r->setHostSynced(kParamTypeTime, true);
        r->setHostSynced(kParamTypeRateNormalized, true);
        return r;
    }();
    return *reg;
}

// Exactly `size` bytes on the heap, so that any overrun is caught.
std::unique_ptr<char[]> buffer(int size) {
    // An array for length 0 still gets one byte.
    return std::unique_ptr<char[]>(new char[size > 0 ? size : 1]);
}

void check(bool ok) {
    // Unlike assert, this also fires in builds that define NDEBUG.
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static VorlexParameterManager* vorlex = new VorlexParameterManager();
    Input in{data, size};
    while (in.size > 0) {
        const uint8_t op = in.byte();
        const bool useGeneric = (op & 0x80) != 0;
        hv_paramManager& p = useGeneric ? generic() : *vorlex;
        // Ids run from -2 to 45: the effect's whole set and two below it. The generic set
        // registers 0 .. 12, so higher ids reach it as unregistered.
        const long id = static_cast<long>(in.byte() % 48) - 2;
        const float value = in.real();
        const int len = in.byte() % 72;
        switch (op & 0x0f) {
        case 0:
            p.setVSTvalue(id, value);
            break;
        case 1:
            p.setNaturalValue(id, value);
            break;
        case 2: {
            // Words of the effect's set reach text[len]; the registry's texts stop before it.
            auto text = buffer(useGeneric ? len : len + 1);
            p.getValueString(id, text.get(), len);
            // With length 0 the registry writes no terminator, so there is nothing to look for.
            if (len > 0)
                check(std::memchr(text.get(), 0, static_cast<size_t>(useGeneric ? len : len + 1)));
            break;
        }
        case 3: {
            auto text = buffer(len + 1);
            p.getTextEditString(id, text.get(), len);
            // The search relies on a terminator, which this call writes even for length 0.
            check(std::strchr(text.get(), ' ') == nullptr);
            break;
        }
        case 4: {
            std::string typed;
            for (int i = 0; i < len && in.size > 0; ++i)
                typed.push_back(static_cast<char>(in.byte()));
            float parsed = value;
            p.naturalValueFromString(id, typed.c_str(), parsed);
            // Starts at a valid index, so the check below also holds when the text matches nothing
            // and the index is left alone.
            int index = 0;
            p.matchMetricalStr(typed.c_str(), index);
            check(index >= 0 && index < 15);
            break;
        }
        case 5: {
            const float dsp = p.getDSPValue(id);
            if (!useGeneric && id == kParamLoopLength)
                check(dsp >= 1.f / 128.f && dsp <= 1.f);
            if (!useGeneric && id == kParamBitResolution)
                check(dsp >= 1.f && dsp <= 24.f);
            p.getModulatedDSPValue(id, in.real());
            break;
        }
        case 6:
            p.incrementNaturalValue(id);
            break;
        case 7:
            p.decrementNaturalValue(id);
            break;
        case 8: {
            auto text = buffer(len);
            p.getValueStringFromVSTvalue(id, text.get(), value, len);
            break;
        }
        case 9: {
            auto name = buffer(len + 1);
            p.getName(id, name.get(), len);
            p.getUnitsName(id, name.get(), len);
            p.floatToTimeStr(name.get(), value, len);
            // Nine bytes take one digit, the point, six decimals and the terminator.
            auto vst = buffer(9);
            p.getVSTvalueString(id, vst.get());
            break;
        }
        case 10: {
            float out = 0.f;
            vorlex->vendorConvert(in.byte() & 1 ? 12345 : 23456, id, &out, value);
            // The operation byte is at most 255 and so is neither of the two indexes used above;
            // the output pointer is null as well.
            vorlex->vendorConvert(op, id, nullptr, value);
            break;
        }
        case 11:
            p.setHostSynced(id, (len & 1) != 0);
            break;
        default:
            p.randomize(id);
            break;
        }
        // Whatever was stored, the loop length comes from its table.
        const float d = vorlex->dspValueFromNaturalValue(kParamLoopLength,
                                                         vorlex->getNaturalValue(kParamLoopLength));
        check(d >= 1.f / 128.f && d <= 1.f);
    }
    return 0;
}
