// SPDX-License-Identifier: MIT
#include "resources/resources.h"

#include "resources/embedded_files.h"

#include <cstdio>
#include <cstring>

namespace vorlex {

namespace {

// Looks up embedded files by name or by image id, and dictionary strings by key, through linear
// scans of constant tables. The image lookup builds candidate file names and passes each to the
// plain name lookup. Results point into those tables, so callers must not free them.
struct InfoEntry {
    const char* key;
    const char* value;
};

// The bundle's information dictionary: the base names of the bitmap fonts.
constexpr InfoEntry kInfoDictionary[] = {
    {"TypeplateInfo_20000", "20000"},
    {"TypeplateInfo_20001", "20001"},
    {"TypeplateInfo_20002", "20002"},
};

} // namespace

// Clears out before anything else, so a reused result never keeps an earlier file. The match is
// exact and case-sensitive, and the first of any duplicate names wins.
bool findResource(const char* name, ResourceData& out) {
    out = ResourceData();
    if (!name) {
        return false;
    }
    for (size_t i = 0; i < embedded::kFileCount; ++i) {
        const embedded::File& f = embedded::kFiles[i];
        if (f.name && std::strcmp(f.name, name) == 0) {
            out.data = f.data;
            out.size = f.size;
            return true;
        }
    }
    return false;
}

// Id 42 is tried first as "bmp00042.png", then with the other extensions. Each miss leaves out
// empty, and a miss on all of them also empties nameOut.
bool findImageResource(long id, ResourceData& out, char* nameOut, size_t nameSize) {
    static const char* const kExtensions[] = {"png", "bmp", "jpg", "pict"};
    out = ResourceData();
    for (const char* ext : kExtensions) {
        char name[48];
        std::snprintf(name, sizeof name, "bmp%05ld.%s", id, ext);
        if (findResource(name, out)) {
            if (nameOut && nameSize > 0) {
                std::snprintf(nameOut, nameSize, "%s", name);
            }
            return true;
        }
    }
    if (nameOut && nameSize > 0) {
        nameOut[0] = '\0';
    }
    return false;
}

size_t resourceCount() {
    return embedded::kFileCount;
}

const char* resourceName(size_t index) {
    return index < embedded::kFileCount ? embedded::kFiles[index].name : nullptr;
}

const char* findInfoString(const char* key) {
    if (!key) {
        return nullptr;
    }
    for (const InfoEntry& e : kInfoDictionary) {
        if (std::strcmp(e.key, key) == 0) {
            return e.value;
        }
    }
    return nullptr;
}

} // namespace vorlex
