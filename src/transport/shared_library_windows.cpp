#include <windows.h>

#include "transport/shared_library.h"

namespace lumora::net {

// A library named without a folder is looked for beside the program and in the system folder
// only: never in the current folder or along PATH, where anyone who can drop a file (a
// downloads folder, a shared drive) could plant a library of that name and run code in the
// installer.
void* OpenSharedLibrary(const char* fileName) {
  constexpr DWORD kTrustedFolders =
      LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;
  return reinterpret_cast<void*>(::LoadLibraryExA(fileName, nullptr, kTrustedFolders));
}

void* FindSharedSymbol(void* library, const char* name) {
  return reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(library), name));
}

void CloseSharedLibrary(void* library) {
  ::FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace lumora::net
