// Starting a saved setup program with a command line of its own.
#pragma once

#include <string>

namespace lumora::app {

// Starts the program at path with arguments (written as on a command line: spaces separate,
// double quotes group) and does not wait for it. Returns an empty string once it has started,
// else why it could not be started.
std::string StartSetupProgram(const std::string& path, const std::string& arguments);

}  // namespace lumora::app
