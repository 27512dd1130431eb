#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <string>

#include "rtl/code_page.h"
#include "rtl/date_time.h"
#include "rtl/file_system.h"
#include "rtl/stream.h"
#include "rtl/whole_file.h"
#include "support/files.h"

// What the runtime does differently on POSIX systems: their error texts, GB18030 as the ANSI
// code page, and the zone taken from TZ.
namespace lumora::rtl {
namespace {

TEST(FileStream, CreateFailureNamesThePathAndReason) {
  try {
    TFileStream file("/nonexistent-folder/x.exe", fmCreate);
    FAIL() << "no error";
  } catch (const EFCreateError& error) {
    EXPECT_STREQ(error.what(),
                 "Cannot create file \"/nonexistent-folder/x.exe\". No such file or directory");
  }
}

// A pipe (like /dev/null, a device) at the path takes the bytes itself and stays a pipe: a
// temporary file renamed onto its name would have put a plain file in its place.
TEST(WholeFile, WritesIntoAPipeOrDeviceInsteadOfReplacingIt) {
  const test::TempFolder folder;
  const std::string pipe = folder.Path() + "/pipe";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opened for reading first, so that the write's open does not wait for a reader.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(WriteWholeFile(pipe, [](TStream& out) {
    out.WriteText("through the pipe");
    return true;
  }));
  char bytes[64] = {};
  const ssize_t read = ::read(reader, bytes, sizeof bytes);
  ::close(reader);
  EXPECT_EQ(std::string(bytes, size_t(std::max<ssize_t>(read, 0))), "through the pipe");
  EXPECT_TRUE(DeviceExists(pipe));
  EXPECT_FALSE(FileExists(PartialFileName(pipe)));
  EXPECT_TRUE(DeviceExists("/dev/null"));
  EXPECT_FALSE(DeviceExists(folder.Path()));
}

TEST(CodePage, AnsiIsGb18030BothWays) {
  const std::u16string text = u"客户端在线安装程序 v3.0 😀";
  const std::string bytes = Utf16ToAnsi(text);
  EXPECT_EQ(bytes.substr(0, 2), "\xBF\xCD");  // 客
  EXPECT_EQ(AnsiToUtf16(bytes), text);
  EXPECT_EQ(Utf16ToAnsi(u"a\xD800z"), "a?z");

  const TDecodeResult bad = AnsiToUtf16Strict("ok\x81");
  ASSERT_FALSE(bad.Ok());
  EXPECT_EQ(*bad.bad_offset, 2u);
  EXPECT_EQ(AnsiCharLength(bytes, 0), 2u);
  EXPECT_EQ(AnsiCharLength("a", 0), 1u);
}

TEST(DateTime, LocalOffsetFollowsTheZone) {
  ::setenv("TZ", "UTC-6", 1);
  ::tzset();
  EXPECT_DOUBLE_EQ(LocalOffset(), 0.25);
  EXPECT_DOUBLE_EQ(UtcToLocal(1000.0), 1000.25);
  EXPECT_DOUBLE_EQ(LocalToUtc(1000.25), 1000.0);
  ::unsetenv("TZ");
  ::tzset();
}

}  // namespace
}  // namespace lumora::rtl
