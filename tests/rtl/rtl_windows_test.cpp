#include <gtest/gtest.h>
#include <windows.h>
#undef DeleteFile

#include <string>
#include <thread>
#include <vector>

#include "rtl/code_page.h"
#include "rtl/date_time.h"
#include "rtl/file_system.h"
#include "rtl/stream.h"
#include "rtl/thread_end.h"
#include "support/files.h"

// What the runtime does differently on Windows: the system's error texts, code page 936 as the
// ANSI code page, the zone of the system, drive paths with either separator, actions at the end
// of a thread.
namespace lumora::rtl {
namespace {

TEST(FileStream, CreateFailureNamesThePathAndReason) {
  const test::TempFolder folder;
  const std::string path = folder.Path() + "\\missing\\x.exe";
  try {
    TFileStream file(path, fmCreate);
    FAIL() << "no error";
  } catch (const EFCreateError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + path + "\". " + SystemErrorText(ERROR_PATH_NOT_FOUND));
  }
}

TEST(FileSystem, ForcesFoldersWithEitherSeparatorAndRenamesOverAFile) {
  const test::TempFolder folder;
  const std::string deep = folder.Path() + "\\a/b\\c\\";
  ASSERT_TRUE(ForceDirectories(deep));
  EXPECT_TRUE(DirectoryExists(folder.Path() + "\\a\\b\\c"));
  EXPECT_TRUE(ForceDirectories(deep));  // already there

  const std::string oldFile = folder.WriteFile("a/old.txt", "old");
  const std::string newFile = folder.WriteFile("a/new.txt", "new");
  ASSERT_TRUE(RenameFile(newFile, oldFile));
  EXPECT_EQ(test::ReadWholeFile(oldFile), "new");
  EXPECT_FALSE(FileExists(newFile));
  EXPECT_FALSE(ForceDirectories(oldFile + "\\below"));  // a file is in the way
}

TEST(CodePage, AnsiIsCodePage936BothWays) {
  const std::u16string text = u"客户端在线安装程序 v3.0";
  const std::string bytes = Utf16ToAnsi(text);
  EXPECT_EQ(bytes.substr(0, 2), "\xBF\xCD");  // 客
  EXPECT_EQ(AnsiToUtf16(bytes), text);
  // Outside the code page: a question mark.
  EXPECT_EQ(Utf16ToAnsi(u"a\xD800z"), "a?z");

  struct Case {
    std::string bytes;
    size_t offset;
    std::u16string lenient;
  } bad[] = {
      {"ok\x81", 2, u"ok\uFFFD"},  // a lead byte at the end
      {"\xBF\xCD\xFF"
       "x",
       2, u"客\uFFFDx"},  // never valid
  };
  for (const Case& c : bad) {
    const TDecodeResult result = AnsiToUtf16Strict(c.bytes);
    ASSERT_FALSE(result.Ok()) << c.bytes;
    EXPECT_EQ(*result.bad_offset, c.offset) << c.bytes;
    EXPECT_EQ(AnsiToUtf16(c.bytes), c.lenient) << c.bytes;
  }
}

TEST(ThreadEnd, ActionsRegisteredByARunningActionRunToo) {
  std::vector<int> ran;  // the thread has ended, its actions done, when join returns
  std::thread([&ran] {
    CallWhenThreadEnds(
        [](void* order) {
          static_cast<std::vector<int>*>(order)->push_back(1);
          CallWhenThreadEnds(
              [](void* order) { static_cast<std::vector<int>*>(order)->push_back(3); }, order);
        },
        &ran);
    CallWhenThreadEnds([](void* order) { static_cast<std::vector<int>*>(order)->push_back(2); },
                       &ran);
  }).join();
  EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));
}

}  // namespace
}  // namespace lumora::rtl
