// SPDX-License-Identifier: MIT
// Font info files of any content: parsed or rejected, never read past their end.
#include "resources/typeplate_info.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vorlex::TypeplateInfo info;
    if (vorlex::parseTypeplateInfo(data, size, info)) {
        if (info.glyphs.empty() || info.glyphs.size() > vorlex::kTypeplateMaxGlyphs ||
            vorlex::kTypeplateHeaderSize + info.glyphs.size() * vorlex::kTypeplateRecordSize > size)
            std::abort();
        vorlex::typeplateFitsSheet(info, 400, 150, 4);
    } else if (!info.glyphs.empty()) {
        std::abort();
    }
    return 0;
}
