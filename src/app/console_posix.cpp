#include <cstdio>

#include "app/console.h"

namespace lumora::app {

std::vector<std::string> ProgramArguments(int argc, char** argv) {
  return std::vector<std::string>(argv + 1, argv + argc);
}

// A program here always has standard output and error, whoever reads them.
bool ConnectStandardOutput() {
  return true;
}

void WriteOutput(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

void WriteError(const std::string& text) {
  std::fputs(text.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace lumora::app
