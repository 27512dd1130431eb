// Installs without a person: the command line's list of versions and its install of one version,
// through the same window code, checks and download as a click in the window.
#pragma once

#include <exception>
#include <string>

#include "app/command_line.h"

namespace lumora::app {

// The exit code that says how a download ended with error.
ExitCode ExitCodeFor(const std::exception& error);

// The version to install among the published version digits: the one asked for, or the highest
// for "latest"; empty when there is none.
std::u16string ChooseVersion(const std::vector<std::u16string>& published,
                             const std::string& asked);

// Runs the program as the arguments after its name ask. Output goes to standard output, errors
// to standard error and the log; without a console on Windows the help shows in a box. Returns
// the process's exit code.
int RunFromCommandLine(int argc, char** argv);

}  // namespace lumora::app
