// SPDX-License-Identifier: MIT
// The table that the build generates from the files to embed.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vorlex::embedded {

struct File {
    const char* name;
    const uint8_t* data;
    size_t size;
};

extern const File kFiles[];
extern const size_t kFileCount;

} // namespace vorlex::embedded
