// vorlex-render: renders audio offline through a VST 2.4 plug-in.
#include "tools/vorlex-render/render.h"

#include <csignal>
#include <string>
#include <vector>

namespace {
void onSignal(int) {
    vorlex::render::requestStop();
}
} // namespace

int main(int argc, char** argv) {
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::vector<std::string> args(argv + 1, argv + argc);
    return vorlex::render::runCommandLine(args);
}
