#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "rtl/code_page.h"
#include "rtl/date_time.h"
#include "rtl/stream.h"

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

TEST(CodePage, AnsiIsGb18030BothWays) {
  const std::u16string text = u"客户端在线安装程序 v3.0 😀";
  const std::string bytes = Utf16ToAnsi(text);
  EXPECT_EQ(bytes.substr(0, 2), "\xBF\xCD");  // 客
  EXPECT_EQ(AnsiToUtf16(bytes), text);
  EXPECT_EQ(Utf16ToAnsi(u"a\xD800z"), "a?z");

  const TDecodeResult bad = AnsiToUtf16Strict("ok\x81");
  ASSERT_FALSE(bad.ok());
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
