// SPDX-License-Identifier: MIT
// Build-time tools only: the file of the installed font that fontconfig matches.
#pragma once

#include <fontconfig/fontconfig.h>

#include <string>

// The path of the best match for a fontconfig pattern, or empty. With family set,
// a match from another family counts as none: fontconfig always answers something,
// and a silent fallback would change the artwork.
inline std::string findFontFile(const char* pattern, const char* family = nullptr) {
    std::string file;
    FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(pattern));
    if (!pat) {
        return file;
    }
    FcConfigSubstitute(nullptr, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(nullptr, pat, &result);
    if (match) {
        FcChar8* path = nullptr;
        FcChar8* matched = nullptr;
        if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch &&
            (!family || (FcPatternGetString(match, FC_FAMILY, 0, &matched) == FcResultMatch &&
                         std::string(reinterpret_cast<const char*>(matched)).find(family) !=
                             std::string::npos))) {
            file = reinterpret_cast<const char*>(path);
        }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
    return file;
}
