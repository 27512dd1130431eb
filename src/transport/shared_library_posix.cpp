/*
 * The POSIX form of the shared-library calls, over dlopen, dlsym and dlclose; symbols resolve at
 * load and stay local to the library.
 */
#include <dlfcn.h>

#include "transport/shared_library.h"

namespace lumora::net {

void* OpenSharedLibrary(const char* fileName) {
  return ::dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
}

void* FindSharedSymbol(void* library, const char* name) {
  return ::dlsym(library, name);
}

void CloseSharedLibrary(void* library) {
  ::dlclose(library);
}

}  // namespace lumora::net
