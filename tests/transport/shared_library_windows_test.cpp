#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

#include "transport/shared_library.h"

namespace lumora::net {
namespace {

std::filesystem::path ProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  return std::filesystem::path(std::wstring(path, length)).parent_path();
}

// Runs with the current folder set to the given one and puts the old one back.
class TCurrentFolder {
 public:
  explicit TCurrentFolder(const std::filesystem::path& folder)
      : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(folder);
  }
  ~TCurrentFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// The planted library is built into a folder of its own beside the test program.
TEST(SharedLibraryTest, ALibraryPlantedInTheCurrentFolderIsNotLoaded) {
  const std::filesystem::path plantedFolder = ProgramFolder() / "planted";
  const std::filesystem::path planted = plantedFolder / "lumora-planted.dll";
  ASSERT_TRUE(std::filesystem::exists(planted)) << planted;

  void* byPath = OpenSharedLibrary(planted.string().c_str());
  ASSERT_NE(byPath, nullptr) << "the planted library itself must be loadable by its full path";
  CloseSharedLibrary(byPath);

  TCurrentFolder inPlantedFolder(plantedFolder);
  void* byName = OpenSharedLibrary("lumora-planted.dll");
  if (byName) CloseSharedLibrary(byName);
  EXPECT_EQ(byName, nullptr) << "a bare name was looked up in the current folder";
}

TEST(SharedLibraryTest, ASystemLibraryIsFoundByItsName) {
  void* library = OpenSharedLibrary("bcrypt.dll");
  ASSERT_NE(library, nullptr);
  EXPECT_NE(FindSharedSymbol(library, "BCryptOpenAlgorithmProvider"), nullptr);
  CloseSharedLibrary(library);
}

}  // namespace
}  // namespace lumora::net
