// The user's folder for program state, as the XDG base directory rules name it.
#include <cstdlib>
#include <string>

#include "app/install_log.h"

namespace lumora::app {

std::string UserStateFolder() {
  const char* state = std::getenv("XDG_STATE_HOME");
  // The rules ignore a relative path.
  if (state != nullptr && state[0] == '/') return std::string(state) + "/lumora/";
  const char* home = std::getenv("HOME");
  return std::string(home != nullptr ? home : "") + "/.local/state/lumora/";
}

}  // namespace lumora::app
