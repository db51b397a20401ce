// SPDX-License-Identifier: MIT
// The kinds of failure, each with its exit status (listed in --help).
#pragma once

#include <stdexcept>
#include <string>

namespace vorlex::render {

enum ExitStatus : int {
    kExitOk = 0,
    kExitWriteFailed = 1, // a file could not be written: full disk, device error
    kExitUsage = 2,    // a bad argument or an input that cannot be used; a failed file of several
    kExitSignal = 128, // plus the signal's number: stopped by SIGHUP, SIGINT or SIGTERM
};

// A bad argument or an input that cannot be used: a one-line message, nothing written.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Writing an output failed after it was created.
struct WriteError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A signal asked the render to stop.
struct Interrupted : std::runtime_error {
    explicit Interrupted(int number)
        : std::runtime_error("stopped by " + name(number)), signal(number) {}
    static std::string name(int number) {
        switch (number) {
        case 1:
            return "SIGHUP";
        case 2:
            return "SIGINT";
        case 15:
            return "SIGTERM";
        default:
            return "signal " + std::to_string(number);
        }
    }
    int signal;
};

} // namespace vorlex::render
