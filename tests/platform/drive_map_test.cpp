/*
 * Checks that DriveMap turns a drive-letter path into a local path, either from letters pinned
 * with SetDrive or from what FromEnvironment reads out of LUMORA_DRIVE_*, WINEPREFIX and HOME. A
 * letter with no mapping, or a path with no drive, gives std::nullopt. The fixture saves the
 * variables, clears them for each test and puts them back afterwards.
 */
#include "platform/drive_map.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace lumora::platform {
namespace {

namespace fs = std::filesystem;

TEST(DriveMapTest, PinnedLettersMapDrivePathsOntoFolders) {
  DriveMap map;
  map.SetDrive('D', "/data/d");
  // A lowercase letter is accepted, and the trailing slash here is not doubled: "c:\\ZORA30\\"
  // becomes "/data/c/ZORA30/".
  map.SetDrive('c', "/data/c/");

  struct Case {
    const char* drivePath;
    std::optional<std::string> expected;
  };
  // Each backslash becomes a slash, and a separator at the end of the input stays at the end of
  // the result.
  const Case cases[] = {
      {"d:\\ZORA30\\", "/data/d/ZORA30/"},
      {"D:\\ZORA30\\Setup.exe", "/data/d/ZORA30/Setup.exe"},
      {"c:\\ZORA30\\", "/data/c/ZORA30/"},
      {"c:/mixed\\separators/", "/data/c/mixed/separators/"},
      {"d:\\", "/data/d/"},
      {"e:\\ZORA30\\", std::nullopt},  // a letter that is not mapped
      {"ZORA30\\", std::nullopt},      // no drive at all
      {"1:\\x", std::nullopt},
  };
  for (const Case& c : cases) {
    // Streaming the input names the failing case in the message.
    EXPECT_EQ(map.ToLocal(c.drivePath), c.expected) << c.drivePath;
  }
}

class EnvironmentDriveMapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random seed and the test's name give each run of each test its own directory under the
    // system temp folder.
    root_ = fs::temp_directory_path() /
            ("drive-map-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
             "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(root_);
    Remember("LUMORA_DRIVE_D");
    Remember("LUMORA_DRIVE_E");
    Remember("WINEPREFIX");
    Remember("HOME");
  }
  void TearDown() override {
    // Restores each remembered variable, or unsets one that was absent before, and only then
    // removes the directory.
    for (auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
    fs::remove_all(root_);
  }
  void Remember(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // An absent variable is kept as nullopt, so TearDown can tell it apart from one that was set
    // to an empty string.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    unsetenv(name.c_str());
  }

  fs::path root_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(EnvironmentDriveMapTest, VariableThenWinePrefixThenHomeForDriveC) {
  const fs::path wine = root_ / "wine";
  // Only "e:" gets a device directory under the prefix; f: has none and no variable, so it maps to
  // nothing.
  fs::create_directories(wine / "dosdevices" / "e:");
  setenv("WINEPREFIX", wine.c_str(), 1);
  setenv("LUMORA_DRIVE_D", (root_ / "d").c_str(), 1);
  setenv("HOME", (root_ / "home").c_str(), 1);
  const DriveMap map = DriveMap::FromEnvironment();

  EXPECT_EQ(map.ToLocal("d:\\ZORA30\\"), (root_ / "d").string() + "/ZORA30/");
  EXPECT_EQ(map.ToLocal("e:\\x"), (wine / "dosdevices" / "e:").string() + "/x");
  EXPECT_EQ(map.ToLocal("c:\\ZORA30\\"), (root_ / "home").string() + "/ZORA30/");
  EXPECT_EQ(map.ToLocal("f:\\ZORA30\\"), std::nullopt);
}

TEST_F(EnvironmentDriveMapTest, PinsOverrideTheEnvironment) {
  setenv("LUMORA_DRIVE_D", (root_ / "d").c_str(), 1);
  DriveMap map = DriveMap::FromEnvironment();
  // RemoveDrive takes away a letter the environment gave, and SetDrive pins a letter the
  // environment never set.
  map.RemoveDrive('d');
  map.SetDrive('e', "/pinned");
  EXPECT_EQ(map.ToLocal("d:\\ZORA30\\"), std::nullopt);
  EXPECT_EQ(map.ToLocal("e:\\ZORA30\\"), "/pinned/ZORA30/");
}

}  // namespace
}  // namespace lumora::platform
