#include <windows.h>

#include "transport/shared_library.h"

namespace lumora::net {

void* OpenSharedLibrary(const char* file_name) {
  return reinterpret_cast<void*>(::LoadLibraryA(file_name));
}

void* FindSharedSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseSharedLibrary(void* library) {
  ::FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace lumora::net
