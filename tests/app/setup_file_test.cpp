#include "app/setup_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "rtl/file_system.h"

namespace lumora::app {
namespace {

namespace fs = std::filesystem;

class SetupFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() /
              ("setup-file-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(folder_);
    buffer_.WriteText("MZ setup program bytes");
  }
  void TearDown() override { fs::remove_all(folder_); }

  static std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path folder_;
  rtl::TMemoryStream buffer_;
};

TEST_F(SetupFileTest, WritesTheWholeBufferAndReplacesAnOldFile) {
  const fs::path path = folder_ / "TavrelClient101.exe";
  std::ofstream(path) << "old and longer content that must disappear";
  buffer_.SetPosition(5);  // the save starts at the beginning whatever the position
  SaveWholeFile(buffer_, path.string());
  EXPECT_EQ(Contents(path), "MZ setup program bytes");
  EXPECT_FALSE(fs::exists(PartialFileName(path.string())));
}

TEST_F(SetupFileTest, FailureLeavesNoFileBehind) {
  // A folder where the file should be: the temporary file is written, the rename fails.
  const fs::path blocked = folder_ / "blocked.exe";
  fs::create_directories(blocked / "inside");
  EXPECT_THROW(SaveWholeFile(buffer_, blocked.string()), rtl::EStreamError);
  EXPECT_FALSE(fs::exists(PartialFileName(blocked.string())));

  // No folder to write into: creating the temporary file fails with the file's name.
  const fs::path missing = folder_ / "no-such-folder" / "x.exe";
  try {
    SaveWholeFile(buffer_, missing.string());
    ADD_FAILURE() << "saving into a missing folder succeeded";
  } catch (const rtl::EFCreateError& error) {
    EXPECT_NE(std::string(error.what()).find("Cannot create file"), std::string::npos);
  }
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace lumora::app
