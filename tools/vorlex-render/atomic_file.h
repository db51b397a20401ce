// SPDX-License-Identifier: MIT
// A file that appears under its name only when it is complete: written to a
// temporary file in the same directory and renamed into place on commit. A
// name that is a symlink writes the file it points to; a character device
// (/dev/null) is written directly; FIFOs and other special files are refused.
#pragma once

#include <cstddef>
#include <string>

namespace vorlex::render {

class AtomicFile {
public:
    AtomicFile() = default;
    ~AtomicFile() { discard(); }
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file; false (with a message) if that is impossible.
    // "-" is standard output, written directly.
    bool open(const std::string& path, std::string& error);
    int fd() const { return descriptor; }
    const std::string& path() const { return finalPath; }
    bool isOpen() const { return descriptor >= 0; }
    // Written in place rather than through a temporary file.
    bool isDirect() const { return direct; }

    bool writeAll(const void* data, size_t size, std::string& error);
    // The caller may have handed the descriptor to a library that closes it.
    void releaseFd() { descriptor = -1; }
    // Flushes, closes and renames into place.
    bool commit(std::string& error);
    // Removes the temporary file; safe to call more than once.
    void discard();

    // Keeps standard output for the one output named "-" and points descriptor 1 at
    // stderr, so that nothing a plug-in prints can land in the stream. Call once,
    // before the plug-in is loaded.
    static void reserveStandardOutput();

private:
    std::string finalPath;
    std::string resolvedPath; // finalPath with its links followed
    std::string tempPath;
    int descriptor = -1;
    bool pending = false;
    bool direct = false;
};

} // namespace vorlex::render
