// The desktop shell: opening a file with the program associated with it.
#pragma once

#include <string>

namespace lumora::platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Hands a local file to the shell's default action. The outcome is not reported.
  virtual void Open(const std::string& path) = 0;
};

}  // namespace lumora::platform
