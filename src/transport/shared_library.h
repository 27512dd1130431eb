// Opening a shared library of the system at run time and finding its functions by name.
#pragma once

namespace lumora::net {

// The library's handle, or null when it cannot be opened. A bare name is looked for where the
// system keeps its libraries (on Windows also beside the program), never in the current folder.
void* OpenSharedLibrary(const char* fileName);
// The address of the exported symbol, or null when the library has none by that name.
void* FindSharedSymbol(void* library, const char* name);
void CloseSharedLibrary(void* library);

}  // namespace lumora::net
