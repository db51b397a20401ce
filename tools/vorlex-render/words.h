// SPDX-License-Identifier: MIT
// Text the renderer takes from its user: numbers in plain decimal, and the names
// nearest to one it does not know, for the hint in an error message.
#pragma once

#include <string>
#include <vector>

namespace vorlex::render {

// Plain decimal: an optional sign, digits with an optional point, an optional exponent.
// No hexadecimal, octal, infinities or NaN, nothing after the number; finite.
bool parseDecimal(const std::string& text, double& out);
// Digits with an optional sign, within the range of long.
bool parseWholeNumber(const std::string& text, long& out);

// Edit distance (insertions, deletions, substitutions), ignoring ASCII case.
size_t editDistance(const std::string& a, const std::string& b);

// The candidates closest to `typed`, closest first, at most `limit`, and only those near
// enough to be a plausible slip: within a third of the longer name, at least 2 edits,
// or starting with what was typed.
std::vector<std::string> nearestNames(const std::string& typed,
                                      const std::vector<std::string>& candidates, size_t limit = 3);

// " (did you mean 'a' or 'b'?)", or "" when nothing is near.
std::string suggestionText(const std::string& typed, const std::vector<std::string>& candidates);

} // namespace vorlex::render
