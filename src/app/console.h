// The command line's side of the program: its arguments and the way its output takes back to
// whoever started it.
#pragma once

#include <string>
#include <vector>

namespace lumora::app {

// The arguments after the program's name, as UTF-8, whatever the system's code page.
std::vector<std::string> ProgramArguments(int argc, char** argv);

// Leads standard output and error to where the starter reads them. False when nothing reads
// them: a windowed program started from the desktop rather than from a console or a script.
bool ConnectStandardOutput();
// Write UTF-8 text to standard output or error, as connected, at once.
void WriteOutput(const std::string& text);
void WriteError(const std::string& text);

}  // namespace lumora::app
