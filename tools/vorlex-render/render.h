// SPDX-License-Identifier: MIT
// The whole of a vorlex-render run, from parsed arguments to written files.
#pragma once

#include <string>
#include <vector>

namespace vorlex::render {

// Runs the command line (without the program name); returns the exit status and
// reports problems on stderr as one line "vorlex-render: error: ...".
int runCommandLine(const std::vector<std::string>& args);

// Asks a running render to stop (from a signal handler); it then removes what it
// had begun to write and exits with 128 + `signal`.
void requestStop(int signal);

} // namespace vorlex::render
