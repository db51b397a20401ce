// SPDX-License-Identifier: MIT
#include "tools/vorlex-render/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace vorlex::render {

namespace {

// Where a write to `path` lands: the file at the end of its chain of links,
// which may not exist yet. False with a message for a loop of links.
bool followLinks(const std::string& path, std::string& resolved, std::string& error) {
    resolved = path;
    // Forty hops put an end to a loop of links, such as a to b to a, which would otherwise be
    // followed forever.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        // A name that does not exist ends the chain just as a name that is no link does, so a
        // dangling link yields the file that is to be created.
        if (lstat(resolved.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return true;
        }
        std::vector<char> buf(static_cast<size_t>(st.st_size) + 256);
        const ssize_t n = readlink(resolved.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) {
            return true; // the create below gives the reason
        }
        // readlink adds no terminator, so the length has to come from its result.
        std::string target(buf.data(), static_cast<size_t>(n));
        const size_t slash = resolved.rfind('/');
        // A relative target counts from the directory of its link: out/latest.wav pointing to
        // take1.wav becomes out/take1.wav.
        if (!target.empty() && target[0] != '/' && slash != std::string::npos) {
            target.insert(0, resolved, 0, slash + 1);
        }
        resolved = target;
    }
    error = "cannot create '" + path + "': " + std::strerror(ELOOP);
    return false;
}

// The descriptor that "-" is written to. It stays 1 until reserveStandardOutput has put a copy of
// the real stream elsewhere.
int gStandardOutput = 1;

} // namespace

void AtomicFile::reserveStandardOutput() {
    // Text already buffered has to leave before descriptor 1 is redirected, or it would come out
    // on stderr.
    std::fflush(stdout);
    const int kept = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
    if (kept >= 0) {
        gStandardOutput = kept;
        ::dup2(2, 1);
    }
}

bool AtomicFile::open(const std::string& path, std::string& error) {
    discard();
    finalPath = path;
    if (path == "-") {
        finalPath = "standard output";
        // "-" gets a duplicate, so that the close in commit or discard leaves the stream itself
        // open. Numbers from 3 up stay clear of the standard descriptors.
        descriptor = ::fcntl(gStandardOutput, F_DUPFD_CLOEXEC, 3);
        if (descriptor < 0) {
            error = std::string("cannot write standard output: ") + std::strerror(errno);
            return false;
        }
        direct = true;
        pending = true;
        return true;
    }
    std::string target;
    if (!followLinks(path, target, error)) {
        return false;
    }
    struct stat st {};
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) {
        error = "'" + path + "' names a directory, not a file";
        return false;
    }
    if (exists && S_ISCHR(st.st_mode)) {
        // A device such as /dev/null cannot be replaced; it is written as it is.
        descriptor = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        if (descriptor < 0) {
            error = "cannot write '" + path + "': " + std::strerror(errno);
            return false;
        }
        direct = true;
        pending = true;
        return true;
    }
    if (exists && !S_ISREG(st.st_mode)) {
        error = "cannot write '" + path + "': it is " +
                (S_ISFIFO(st.st_mode) ? std::string("a FIFO") : std::string("not a regular file")) +
                "; give a regular file or a character device such as /dev/null";
        return false;
    }
    resolvedPath = target;
    std::string dir = ".";
    std::string base = target;
    const size_t slash = target.rfind('/');
    if (slash != std::string::npos) {
        dir = slash == 0 ? "/" : target.substr(0, slash);
        base = target.substr(slash + 1);
    }
    // No last component is left when the name ends in a slash, as with new/ where new does not
    // exist.
    if (base.empty()) {
        error = "'" + path + "' names a directory, not a file";
        return false;
    }
    // The temporary file shares the target's directory because rename cannot cross file systems:
    // out/song.wav is first written as out/.song.wav.tmp- plus six characters that mkstemp picks.
    std::string pattern = dir + "/." + base + ".tmp-XXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    descriptor = mkstemp(buf.data());
    if (descriptor < 0) {
        error = "cannot create '" + path + "': " + std::strerror(errno);
        return false;
    }
    tempPath = buf.data();
    // Set only once the temporary file exists, so that discard never unlinks a name this call
    // failed to create.
    pending = true;
    if (exists) {
        fchmod(descriptor, st.st_mode & 07777); // a replaced file keeps its permissions
    } else {
        // mkstemp makes the file private; give it the permissions a plain create would.
        const mode_t mask = umask(0);
        // The mask can be read only by setting it, so it is put back at once. With a mask of 022 a
        // new file gets 0644.
        umask(mask);
        fchmod(descriptor, 0666 & ~mask);
    }
    return true;
}

bool AtomicFile::writeAll(const void* data, size_t size, std::string& error) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(descriptor, p, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = "cannot write '" + finalPath + "': " + std::strerror(errno);
            return false;
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool AtomicFile::commit(std::string& error) {
    if (!pending) {
        error = "'" + finalPath + "' was not opened";
        return false;
    }
    // The descriptor is already -1 if releaseFd was called because a library closed the file; then
    // only the rename is left to do.
    if (descriptor >= 0) {
        const int rc = ::close(descriptor);
        descriptor = -1;
        if (rc != 0) {
            // The message is built before discard runs, since the calls in there could change
            // errno.
            error = "cannot write '" + finalPath + "': " + std::strerror(errno);
            discard();
            return false;
        }
    }
    if (direct) {
        pending = false;
        return true;
    }
    // The rename replaces an old file in one step, so a reader finds either the old contents or
    // the complete new ones.
    if (std::rename(tempPath.c_str(), resolvedPath.c_str()) != 0) {
        error = "cannot write '" + finalPath + "': " + std::strerror(errno);
        discard();
        return false;
    }
    pending = false;
    return true;
}

void AtomicFile::discard() {
    if (descriptor >= 0) {
        ::close(descriptor);
        descriptor = -1;
    }
    // A direct output has no temporary file to remove, and after a successful commit pending is
    // false, so the finished file stays.
    if (pending && !direct) {
        ::unlink(tempPath.c_str());
    }
    pending = false;
    direct = false;
}

} // namespace vorlex::render
