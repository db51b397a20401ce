// SPDX-License-Identifier: MIT
// vorlex-render: renders audio offline through a VST 2.4 plug-in.
#include "tools/vorlex-render/picture.h"
#include "tools/vorlex-render/render.h"

#include <csignal>
#include <string>
#include <vector>

namespace {
void onSignal(int signal) {
    vorlex::render::requestStop(signal);
}
} // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    // A closed pipe is a failed write (exit status 1), not a silent death.
    std::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> args(argv + 1, argv + argc);
    const int status = vorlex::render::runCommandLine(args);
    vorlex::render::releasePictureCaches();
    return status;
}
