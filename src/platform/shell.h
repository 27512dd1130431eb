// The desktop shell: opening a file with the program associated with it.
#pragma once

#include <string>

namespace lumora::platform {

class Shell {
 public:
  virtual ~Shell() = default;
  // Hands a local file or folder to the shell's default action; false when nothing on this
  // system opens it.
  virtual bool Open(const std::string& path) = 0;
};

}  // namespace lumora::platform
