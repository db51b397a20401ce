// SPDX-License-Identifier: MIT
// The texts the effect answers are padded and cased as its display wants; a front end that
// matches a user's or a host's text against them compares them this way.
#pragma once

#include <cctype>
#include <string>

namespace vorlex::adapter {

// Without leading and trailing white space.
inline std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) {
        ++b;
    }
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) {
        --e;
    }
    return s.substr(b, e - b);
}

// Equal when ASCII case is ignored.
inline bool sameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace vorlex::adapter
