// The publisher's public key, compiled in as the build was configured (see
// cmake/catalogue-key.cmake). Its own library, so that a program can be linked with another key.
#include "app/setup_check.h"

#ifndef LUMORA_CATALOGUE_KEY
#error "LUMORA_CATALOGUE_KEY is set by the build (empty for none)"
#endif

namespace lumora::app {

std::string CompiledCatalogueKey() {
  return LUMORA_CATALOGUE_KEY;
}

}  // namespace lumora::app
