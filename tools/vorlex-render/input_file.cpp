// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/input_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vorlex::render {
namespace {

const char* kindOf(mode_t mode) {
    if (S_ISDIR(mode)) {
        return "a directory";
    }
    if (S_ISFIFO(mode)) {
        return "a FIFO";
    }
    if (S_ISCHR(mode) || S_ISBLK(mode)) {
        return "a device";
    }
    if (S_ISSOCK(mode)) {
        return "a socket";
    }
    return "not a regular file";
}

} // namespace

int openRegularFile(const std::string& path, const char* what, std::string& error) {
    const std::string name = std::string(what) + " '" + path + "'";
    // With O_NONBLOCK a FIFO that has no writer opens at once, so the type check below gets to
    // refuse it. O_NOCTTY keeps a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        return -1;
    }
    // The type is read from the open descriptor, not from the path, so the file checked is the
    // file read even if the name is replaced in between.
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        error = "cannot read " + name + ": " + std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        error = "cannot read " + name + ": it is " + kindOf(st.st_mode) + ", not a regular file";
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never block; the flag was only for the open.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The caller owns the descriptor from here on and has to close it.
    return fd;
}

bool readRegularFile(const std::string& path, const char* what, size_t limit,
                     std::vector<uint8_t>& out, std::string& error) {
    const int fd = openRegularFile(path, what, error);
    if (fd < 0) {
        return false;
    }
    const std::string name = std::string(what) + " '" + path + "'";
    // The limit is shown in whole megabytes: 67108864 bytes gives 64.
    const std::string tooLarge =
        name + " is larger than " + std::to_string(limit / (1024 * 1024)) + " MB; it cannot be one";
    struct stat st {};
    // An oversized file is refused before anything is read. A failing fstat is no error here,
    // because the loop below enforces the limit by itself.
    if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) > limit) {
        error = tooLarge;
        ::close(fd);
        return false;
    }
    // Earlier contents of the vector are replaced. After a failure further down it may hold part
    // of the file.
    out.clear();
    uint8_t buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) {
                // A signal arrived before any data was read; the read is simply repeated.
                continue;
            }
            error = "cannot read " + name + ": " + std::strerror(errno);
            ::close(fd);
            return false;
        }
        if (n == 0) {
            break;
        }
        // The file may grow while it is read.
        if (out.size() + static_cast<size_t>(n) > limit) {
            error = tooLarge;
            ::close(fd);
            return false;
        }
        out.insert(out.end(), buf, buf + n);
    }
    ::close(fd);
    return true;
}

} // namespace vorlex::render
