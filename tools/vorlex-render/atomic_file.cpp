#include "tools/vorlex-render/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vorlex::render {

bool AtomicFile::open(const std::string& path, std::string& error) {
    discard();
    path_ = path;
    std::string dir = ".";
    std::string base = path;
    const size_t slash = path.rfind('/');
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : path.substr(0, slash);
        base = path.substr(slash + 1);
    }
    if (base.empty()) {
        error = "'" + path + "' names a directory, not a file";
        return false;
    }
    std::string pattern = dir + "/." + base + ".tmp-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd_ = mkstemp(buf.data());
    if (fd_ < 0) {
        error = "cannot create '" + path + "': " + std::strerror(errno);
        return false;
    }
    tempPath_ = buf.data();
    pending_ = true;
    // mkstemp makes the file private; give it the permissions a plain create would.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd_, 0666 & ~mask);
    return true;
}

bool AtomicFile::writeAll(const void* data, size_t size, std::string& error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd_, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = "cannot write '" + path_ + "': " + std::strerror(errno);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFile::commit(std::string& error) {
    if (!pending_) {
        error = "'" + path_ + "' was not opened";
        return false;
    }
    if (fd_ >= 0) {
        const int rc = ::close(fd_);
        fd_ = -1;
        if (rc != 0) {
            error = "cannot write '" + path_ + "': " + std::strerror(errno);
            discard();
            return false;
        }
    }
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        error = "cannot write '" + path_ + "': " + std::strerror(errno);
        discard();
        return false;
    }
    pending_ = false;
    return true;
}

void AtomicFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (pending_) {
        ::unlink(tempPath_.c_str());
        pending_ = false;
    }
}

} // namespace vorlex::render
