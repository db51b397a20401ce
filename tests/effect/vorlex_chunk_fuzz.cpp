// SPDX-License-Identifier: MIT
// Fuzz target: any bytes as a program or bank chunk, then a few blocks of
// processing at a clock taken from the input, then every display text.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "effect/vorlex.h"

namespace {

// Feeds fuzzer bytes to one long-lived effect as a saved chunk, and aborts when a promise about
// the result is broken. The first byte steers the run (chunk kind, size, program and clock) and
// the remaining bytes are the chunk. After loading it, the code processes eight blocks against a
// host clock held in a global, then reads back parameter values, display texts and program names.
VstTimeInfo gTime{};

intptr_t fuzzHost(AEffect*, int32_t opcode, int32_t, intptr_t, void*, float) {
    if (opcode == audioMasterVersion) {
        return 2400;
    }
    if (opcode == audioMasterGetTime) {
        return reinterpret_cast<intptr_t>(&gTime);
    }
    return 0;
}

void check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Built on the first call and kept, so what one input leaves in the effect is still there for
    // the next; a failure may need the inputs before it to reproduce.
    static Vorlex* fx = [] {
        Vorlex* v = new Vorlex(&fuzzHost);
        v->setSampleRate(44100.f);
        v->resume();
        return v;
    }();
    if (size < 1) {
        return 0;
    }
    // The bits are shared between choices. 0x43 means a preset of the original size, program 3, 40
    // + 16 * 4 = 104 BPM and a start at -3.3 beats.
    const uint8_t mode = data[0];
    const bool isPreset = mode & 1;
    // The valid sizes (original or with the extension), or the rest of the input as it is.
    int32_t chunkSize = static_cast<int32_t>(size - 1);
    if (mode & 2) {
        chunkSize = (mode & 0x80) != 0
                        ? (isPreset ? kProgramChunkSize : kBankChunkSize)
                        : (isPreset ? kOriginalProgramChunkSize : kOriginalBankChunkSize);
    }
    std::vector<uint8_t> chunk(data + 1, data + size);
    // Short input is padded with zeros up to the declared size and longer input is cut. The extra
    // byte gives data() a real element even for an empty chunk.
    chunk.resize(static_cast<size_t>(chunkSize > 0 ? chunkSize : 0) + 1, 0);
    fx->setProgram(mode % 32);
    fx->setChunk(chunk.data(), chunkSize, isPreset);

    gTime.sampleRate = 44100.0;
    gTime.tempo = 40.0 + (mode >> 2) * 4.0;
    // Eight blocks cover under half a beat even at the top tempo of 292 BPM, so a start at -3.3
    // stays negative throughout.
    gTime.ppqPos = (mode & 0x40) ? -3.3 : 0.0;
    gTime.flags = kVstTempoValid | kVstPpqPosValid | kVstTransportPlaying;
    float in[2][512], out[2][512];
    for (int i = 0; i < 512; ++i) {
        in[0][i] = std::sin(i * 0.05f);
        in[1][i] = -in[0][i];
    }
    float* ins[2] = {in[0], in[1]};
    float* outs[2] = {out[0], out[1]};
    for (int b = 0; b < 8; ++b) {
        fx->processReplacing(ins, outs, 512);
        gTime.ppqPos += 512 * gTime.tempo / (60.0 * 44100.0);
        for (int i = 0; i < 512; ++i) {
            check(std::isfinite(out[0][i]) && std::isfinite(out[1][i]), "output");
        }
    }

    char text[256];
    for (int id = 0; id < kNumParams; ++id) {
        std::memset(text, 0, sizeof(text));
        fx->getParameterDisplay(id, text);
        check(std::strlen(text) <= 8, "display text");
        const float v = fx->getParameter(id);
        // NaN fails both comparisons, so it is caught here too.
        check(v >= 0.f && v <= 1.f, "stored value");
    }
    for (int p = 0; p < 32; ++p) {
        check(fx->getProgramNameIndexed(0, p, text) && std::strlen(text) <= 23, "program name");
    }
    fx->getProgramName(text);
    check(std::strlen(text) <= 23, "display name");
    return 0;
}
