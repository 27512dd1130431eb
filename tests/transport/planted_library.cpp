// A library that must never be loaded from the current folder: its only export says it was.
extern "C" __declspec(dllexport) int LumoraPlantedLibraryLoaded() {
  return 1;
}
