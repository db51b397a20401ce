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
    bool open(const std::string& path, std::string& error);
    int fd() const { return fd_; }
    const std::string& path() const { return path_; }
    bool isOpen() const { return fd_ >= 0; }
    // Written in place rather than through a temporary file.
    bool isDirect() const { return direct_; }

    bool writeAll(const void* data, size_t size, std::string& error);
    // The caller may have handed the descriptor to a library that closes it.
    void releaseFd() { fd_ = -1; }
    // Flushes, closes and renames into place.
    bool commit(std::string& error);
    // Removes the temporary file; safe to call more than once.
    void discard();

private:
    std::string path_;
    std::string target_; // path_ with its links followed
    std::string tempPath_;
    int fd_ = -1;
    bool pending_ = false;
    bool direct_ = false;
};

} // namespace vorlex::render
