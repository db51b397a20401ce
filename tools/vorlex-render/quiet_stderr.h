// SPDX-License-Identifier: MIT
// Decoders inside libsndfile (mpg123 among them) print their own warnings on
// stderr; the renderer speaks only through its one-line messages, so library
// calls run with stderr pointed at /dev/null.
#pragma once

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace vorlex::render {

class QuietStderr {
public:
    QuietStderr() {
        std::fflush(stderr);
        static const int devNull = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (devNull < 0)
            return;
        saved = ::fcntl(2, F_DUPFD_CLOEXEC, 3);
        if (saved >= 0)
            ::dup2(devNull, 2);
    }
    ~QuietStderr() {
        if (saved >= 0) {
            ::dup2(saved, 2);
            ::close(saved);
        }
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

private:
    int saved = -1;
};

} // namespace vorlex::render
