// The installer's command line for unattended installs: the options, what each run asks for,
// the exit codes and the help text.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace lumora::app {

// What an unattended run ended with; the process's exit code.
enum class ExitCode : int {
  kDone = 0,
  kUnexpected = 1,
  kBadCommandLine = 2,
  kNoSuchVersion = 3,
  kCatalogueUnreadable = 4,
  kNetworkFailed = 5,
  kChecksFailed = 6,
  kFolderUnwritable = 7,
  kSetupNotStarted = 8,
  kCancelled = 9,
};

// How much of a window an install by version shows.
enum class Display {
  kWindow,   // the normal window, with the version chosen
  kPassive,  // only a small progress window
  kQuiet,    // nothing at all
};

struct CommandLine {
  bool help = false;
  bool list = false;
  // Digits of the version, or "latest"; empty when no version is asked for.
  std::string version;
  Display display = Display::kWindow;
  // Replaces the installation folder when not empty; ends with a path separator.
  std::string folder;
  bool run = true;
  // Passed to the setup program as its command line.
  std::string setupArguments;
};

// A command line that cannot be followed; what() says which option and why.
class ECommandLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Reads the arguments after the program's name. Options are spelt --name, --name=value or
// --name value; the Windows spellings /NAME, /NAME=value and /NAME:value are accepted too,
// without regard to case, as is /S for --quiet and /? for --help. Raises ECommandLineError for
// anything unknown, repeated, malformed or contradictory.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The text of --help: the options and the exit codes.
std::string HelpText();

}  // namespace lumora::app
