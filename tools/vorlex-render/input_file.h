// SPDX-License-Identifier: MIT
// Files the renderer reads: only regular files, opened without blocking (a
// FIFO with no writer would hang) and, for MIDI and preset files, of bounded size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vorlex::render {

// MIDI files and presets are kilobytes; anything this large is not one.
constexpr size_t kMaxSmallFileBytes = 64u * 1024u * 1024u;

// A descriptor for reading `path` (a regular file, symlinks followed), or -1
// with a one-line message naming `what`.
int openRegularFile(const std::string& path, const char* what, std::string& error);

// The whole file, at most `limit` bytes; false with a one-line message otherwise.
bool readRegularFile(const std::string& path, const char* what, size_t limit,
                     std::vector<uint8_t>& out, std::string& error);

} // namespace vorlex::render
