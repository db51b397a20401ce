// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/words.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace vorlex::render {
namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

char lower(char c) {
    // tolower is undefined for negative values other than EOF, and a plain char may be negative,
    // hence the cast.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool startsWithIgnoringCase(const std::string& s, const std::string& prefix) {
    if (prefix.size() > s.size()) {
        return false;
    }
    for (size_t i = 0; i < prefix.size(); ++i) {
        if (lower(s[i]) != lower(prefix[i])) {
            return false;
        }
    }
    return true;
}

} // namespace

// Scans the whole text against the grammar first, because strtod alone would also accept leading
// spaces, hexadecimal and "inf", and would stop quietly at trailing text. `out` is written only on
// success.
bool parseDecimal(const std::string& text, double& out) {
    size_t i = 0;
    const size_t n = text.size();
    if (i < n && (text[i] == '+' || text[i] == '-')) {
        ++i;
    }
    // Counts digits on both sides of the point together, so "5." and ".5" pass while "." and "-"
    // fail.
    size_t digits = 0;
    while (i < n && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    if (digits == 0) {
        return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        size_t exponent = 0;
        while (i < n && isDigit(text[i])) {
            ++i;
            ++exponent;
        }
        // An exponent mark needs at least one digit after it: "1e" and "1e+" are refused.
        if (exponent == 0) {
            return false;
        }
    }
    if (i != n) {
        return false;
    }
    // The text is known to be decimal now; strtod only converts it (the C locale's point).
    errno = 0;
    const double v = std::strtod(text.c_str(), nullptr);
    // Well-formed text can still be out of range, such as "1e999", which overflows to infinity.
    if (errno == ERANGE || !std::isfinite(v)) {
        return false;
    }
    out = v;
    return true;
}

bool parseWholeNumber(const std::string& text, long& out) {
    size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // Refuses empty text and a lone sign, since no digit is left to check.
    if (i == text.size() ||
        !std::all_of(text.begin() + static_cast<long>(i), text.end(), isDigit)) {
        return false;
    }
    // strtol leaves errno alone on success, so an old ERANGE would otherwise look like a failure
    // here.
    errno = 0;
    const long v = std::strtol(text.c_str(), nullptr, 10);
    if (errno == ERANGE) {
        return false;
    }
    out = v;
    return true;
}

// Keeps one row of the usual distance table: before pass i, row[j] is the distance from the first
// i - 1 characters of `a` to the first j of `b`. Swapped letters cost two edits, so "tmepo" to
// "tempo" is 2.
size_t editDistance(const std::string& a, const std::string& b) {
    std::vector<size_t> row(b.size() + 1);
    for (size_t j = 0; j <= b.size(); ++j) {
        row[j] = j;
    }
    for (size_t i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value at j - 1, which the inner loop has already overwritten by
        // the time it is needed.
        size_t diagonal = row[0];
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t above = row[j];
            const size_t change = diagonal + (lower(a[i - 1]) == lower(b[j - 1]) ? 0 : 1);
            row[j] = std::min({above + 1, row[j - 1] + 1, change});
            diagonal = above;
        }
    }
    return row[b.size()];
}

std::vector<std::string> nearestNames(const std::string& typed,
                                      const std::vector<std::string>& candidates, size_t limit) {
    struct Scored {
        size_t distance;
        size_t order;
        const std::string* name;
    };
    std::vector<Scored> near;
    for (size_t k = 0; k < candidates.size(); ++k) {
        const std::string& c = candidates[k];
        const size_t d = editDistance(typed, c);
        // Names of up to 8 characters allow 2 edits; one of 12 allows 4.
        const size_t allowed = std::max<size_t>(2, std::max(typed.size(), c.size()) / 3);
        // Cut short ("--plug") or run on ("--midi-file").
        const bool prefix = (typed.size() >= 3 && startsWithIgnoringCase(c, typed)) ||
                            (c.size() >= 4 && startsWithIgnoringCase(typed, c));
        if (d <= allowed || prefix) {
            // A prefix match scores 0 and ranks level with an exact one, however many letters are
            // absent. The pointer refers into `candidates`, which stays unchanged throughout.
            near.push_back({prefix ? 0 : d, k, &c});
        }
    }
    // Equal distances fall back to the candidates' own order, since std::sort does not preserve it
    // by itself.
    std::sort(near.begin(), near.end(), [](const Scored& x, const Scored& y) {
        return x.distance != y.distance ? x.distance < y.distance : x.order < y.order;
    });
    std::vector<std::string> out;
    for (const Scored& s : near) {
        if (out.size() >= limit) {
            break;
        }
        // A name listed twice among the candidates is offered once and uses up only one place of
        // `limit`.
        if (std::find(out.begin(), out.end(), *s.name) == out.end()) {
            out.push_back(*s.name);
        }
    }
    return out;
}

std::string suggestionText(const std::string& typed, const std::vector<std::string>& candidates) {
    const std::vector<std::string> near = nearestNames(typed, candidates);
    if (near.empty()) {
        return "";
    }
    std::string text = " (did you mean ";
    for (size_t i = 0; i < near.size(); ++i) {
        if (i > 0) {
            // The last name is joined with " or ", earlier ones with commas: 'a', 'b' or 'c'.
            text += i + 1 == near.size() ? " or " : ", ";
        }
        text += "'" + near[i] + "'";
    }
    return text + "?)";
}

} // namespace vorlex::render
