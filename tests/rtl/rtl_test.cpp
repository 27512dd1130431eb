/*
 * Checks the portable runtime against fixed expectations: the memory, string, read-only, buffered
 * and file streams with their seek, size and overflow edge cases, the whole-file writer's handling
 * of its temporary name, the volume probe, UTF-8 decoding across its fast path and piece
 * boundaries, integer parsing, trimming and formatting, name=value string lists, and date
 * encoding. Each test builds its own objects. Tests that touch the disk get a fresh TempFolder
 * that removes itself, so the tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>

#include "rtl/buffered_output_stream.h"
#include "rtl/code_page.h"
#include "rtl/conversions.h"
#include "rtl/date_time.h"
#include "rtl/file_system.h"
#include "rtl/stream.h"
#include "rtl/string_list.h"
#include "rtl/volume.h"
#include "rtl/whole_file.h"
#include "support/files.h"

namespace lumora::rtl {
namespace {

// Builds the same text in the stream and in a std::string from 5000 pieces ("0,", "1,", ...), so
// any byte lost or duplicated while the stream grows shows up as a mismatch.
TEST(MemoryStream, GrowsKeepsContentAndTrimsWithSetSize) {
  TMemoryStream stream;
  std::string expected;
  for (int i = 0; i < 5000; ++i) {
    const std::string piece = std::to_string(i) + ",";
    stream.WriteText(piece);
    expected += piece;
  }
  EXPECT_EQ(stream.View(), expected);
  EXPECT_GE(stream.Capacity(), stream.Size());

  // Shrinking to 3 keeps the bytes "0,1" and pulls the position, which stood at the old end, back
  // to the new end. Read then returns 0 there, while ReadBuffer, which needs the full count,
  // throws EReadError.
  stream.SetSize(3);
  EXPECT_EQ(stream.View(), "0,1");
  EXPECT_EQ(stream.Position(), 3);
  char byte;
  EXPECT_EQ(stream.Read(&byte, 1), 0);
  EXPECT_THROW(stream.ReadBuffer(&byte, 1), EReadError);
}

TEST(MemoryStream, PreSizedWriteKeepsSizeAndPosition) {
  TMemoryStream stream;
  stream.WriteText("ab");
  // Growing the size past the data leaves the position at 2, so the next write overwrites the
  // padding. The size stays 10 because that write ends inside it.
  stream.SetSize(10);
  EXPECT_EQ(stream.Position(), 2);
  stream.WriteText("cd");
  EXPECT_EQ(stream.Size(), 10);
  EXPECT_EQ(stream.View().substr(0, 4), "abcd");
}

TEST(MemoryStream, LargePreSizeKeepsWhatWasWrittenAndTakesWritesAnywhere) {
  TMemoryStream stream;
  stream.WriteText("head");
  // 3 MiB plus 5 bytes, far beyond the four bytes written. The earlier bytes must survive the
  // enlargement, and a write that ends exactly at the end must not change the size.
  const int64_t size = (int64_t(3) << 20) + 5;
  stream.SetSize(size);
  EXPECT_EQ(stream.Size(), size);
  EXPECT_EQ(stream.View().substr(0, 4), "head");
  stream.SetPosition(size - 4);
  stream.WriteText("tail");
  EXPECT_EQ(stream.Size(), size);
  EXPECT_EQ(stream.View().substr(size_t(size) - 4), "tail");
}

// Every stream kind over the bytes "abc": positions never go below the data, and only the
// memory stream may stand past its end (a write there fills the gap with zero bytes).
TEST(StreamEdgeCases, SeeksOutsideTheDataAndReadsAfterThem) {
  // Each kind builds a fresh stream holding "abc" so that no case sees another's position.
  // may_pass_end says whether a seek beyond 3 is kept or clamped to 3.
  struct Kind {
    const char* name;
    std::function<std::unique_ptr<TStream>()> make;
    bool may_pass_end;
  } kinds[] = {
      {"memory",
       [] {
         auto stream = std::make_unique<TMemoryStream>();
         stream->WriteText("abc");
         return std::unique_ptr<TStream>(std::move(stream));
       },
       true},
      {"string", [] { return std::unique_ptr<TStream>(new TStringStream("abc")); }, false},
      {"read-only", [] { return std::unique_ptr<TStream>(new TReadOnlyBytesStream("abc")); },
       false},
  };
  // From position 3, an offset of kMax would overflow int64. The memory stream must stop at kMax
  // instead of wrapping to a negative position, and negative results must stop at 0.
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t start, offset;
    TSeekOrigin origin;
    int64_t position;  // where a stream that may pass its end stands; the others stop at 3
  } cases[] = {
      {0, -5, TSeekOrigin::soBeginning, 0}, {2, -3, TSeekOrigin::soCurrent, 0},
      {0, kMin, TSeekOrigin::soEnd, 0},     {1, kMin, TSeekOrigin::soCurrent, 0},
      {0, 10, TSeekOrigin::soEnd, 13},      {3, kMax, TSeekOrigin::soCurrent, kMax},
      {0, 1, TSeekOrigin::soBeginning, 1},
  };
  for (const Kind& kind : kinds) {
    for (const Case& c : cases) {
      auto stream = kind.make();
      stream->SetPosition(c.start);
      // Example: offset 10 from the end gives 13 for the memory stream and min(13, 3) = 3 for the
      // others. Both then read nothing, because they stand at or past the data's end.
      const int64_t expected = kind.may_pass_end ? c.position : std::min<int64_t>(c.position, 3);
      EXPECT_EQ(stream->Seek(c.offset, c.origin), expected) << kind.name << " " << c.offset;
      char bytes[4] = {};
      // The read must return the tail of "abc" from the position reached: all three bytes from 0,
      // "c" from 2, nothing from 3 or beyond.
      const int64_t read = stream->Read(bytes, 3);
      EXPECT_EQ(std::string(bytes, size_t(read)),
                std::string("abc").substr(size_t(std::min<int64_t>(expected, 3))))
          << kind.name << " " << c.offset;
    }
  }

  // Seeking 3 past the end of "ab" gives position 5, and writing "z" there must leave three zero
  // bytes at offsets 2 to 4, making the size 6.
  TMemoryStream gap;
  gap.WriteText("ab");
  gap.Seek(3, TSeekOrigin::soEnd);
  gap.WriteText("z");
  EXPECT_EQ(gap.View(), std::string("ab\0\0\0z", 6));
}

TEST(StreamEdgeCases, SizesThatCannotBeHeldRaiseAndChangeNothing) {
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  TMemoryStream memory;
  memory.WriteText("abc");
  // No buffer of kMax bytes can be held, so SetSize throws; the View check below shows that "abc"
  // survives the attempt.
  EXPECT_THROW(memory.SetSize(kMax), EStreamError);
  // A 3-byte write at kMax-1 would end past kMax, so it must throw before it changes any data.
  memory.SetPosition(kMax - 1);
  EXPECT_THROW(memory.WriteText("xyz"), EStreamError);
  EXPECT_EQ(memory.View(), "abc");
  // A negative size is taken as 0, and the position follows it down.
  memory.SetSize(-1);
  EXPECT_EQ(memory.Size(), 0);
  EXPECT_EQ(memory.Position(), 0);
  // Zero counts with a null buffer are accepted and transfer nothing.
  EXPECT_EQ(memory.Write(nullptr, 0), 0);
  EXPECT_EQ(memory.Read(nullptr, 0), 0);

  TStringStream text("abc");
  // The string stream reports the same impossible size as EOutOfMemory rather than EStreamError,
  // and its text is unchanged.
  EXPECT_THROW(text.SetSize(kMax), EOutOfMemory);
  EXPECT_EQ(text.DataString(), "abc");

  // CheckedSizeSum returns the sum when it fits. kMax-1 plus 1 is exactly the limit; kMax plus 1
  // is one over and raises an error whose message names the limit.
  EXPECT_EQ(CheckedSizeSum(kMax - 1, 1), kMax);
  try {
    CheckedSizeSum(kMax, 1);
    FAIL() << "no error";
  } catch (const EStreamError& error) {
    EXPECT_STREQ(error.what(), "Stream size exceeds 9223372036854775807 bytes");
  }
}

// A memory stream that counts the writes it gets.
class CountingStream : public TMemoryStream {
 public:
  // Counts every call that reaches the target, so the buffered test can check that its one-byte
  // writes were merged.
  int64_t Write(const void* buffer, int64_t count) override {
    ++writes;
    return TMemoryStream::Write(buffer, count);
  }
  int writes = 0;
};

TEST(BufferedOutputStream, SmallWritesReachTheTargetInBlocks) {
  CountingStream target;
  target.WriteText("head");
  // Reset after the setup write, so only writes that arrive through the buffered stream are
  // counted.
  target.writes = 0;
  std::string expected = "head";
  {
    TBufferedOutputStream buffered(target);
    // 100000 one-byte writes cycling through a to z; written directly, each would be a separate
    // write to the target.
    for (int i = 0; i < 100000; ++i) {
      const char byte = char('a' + i % 26);
      buffered.WriteBuffer(&byte, 1);
      expected += byte;
    }
    // One byte more than a block, so this write cannot fit in the buffer as a whole.
    const std::string large(size_t(TBufferedOutputStream::kBlock) + 1, 'L');
    buffered.WriteText(large);
    expected += large;
    // The position counts bytes still held in the buffer as well as those already written out.
    EXPECT_EQ(buffered.Position(), int64_t(expected.size()));
    buffered.WriteText("tail");
    expected += "tail";
    buffered.Flush();
    // Position and size questions come from the buffer; a seek writes it out first.
    buffered.WriteText("!");
    // The seek first writes out the pending "!", so the end includes it, and Seek(-1, soEnd) lands
    // on expected.size() (expected still lacks the "!"). The "?" then overwrites the "!" in the
    // target, which is why expected gains only "?".
    EXPECT_EQ(buffered.Seek(-1, TSeekOrigin::soEnd), int64_t(expected.size()));
    buffered.WriteText("?");
    buffered.Flush();
    expected += "?";
  }
  EXPECT_EQ(target.View(), expected);
  // A bound of 6 target writes for over 100000 bytes holds only if the one-byte writes were
  // gathered into blocks.
  EXPECT_LE(target.writes, 6);
}

TEST(BufferedOutputStream, BytesLeftUnflushedAreDroppedAndFailuresRaise) {
  TMemoryStream target;
  { TBufferedOutputStream(target).WriteText("never flushed"); }
  EXPECT_EQ(target.Size(), 0);

  // A target that cannot be written. The failure shows only at Flush, when the buffer is handed
  // over, and it surfaces as EWriteError.
  TReadOnlyBytesStream readOnly("");
  TBufferedOutputStream buffered(readOnly);
  buffered.WriteText("x");
  EXPECT_THROW(buffered.Flush(), EWriteError);
}

TEST(FileStream, RoundTripsThroughMemoryStream) {
  const test::TempFolder folder;
  const std::string path = folder.Path() + "/round-trip.bin";
  TMemoryStream out;
  // 100003 bytes written with SaveToFile and read back with LoadFromFile must match byte for byte.
  // The path is then a file, not a directory, and DeleteFile reports success and removes it.
  out.WriteText(std::string(100000, 'x') + "end");
  out.SaveToFile(path);
  TMemoryStream in;
  in.LoadFromFile(path);
  EXPECT_EQ(in.View(), out.View());
  EXPECT_TRUE(FileExists(path));
  EXPECT_FALSE(DirectoryExists(path));
  EXPECT_TRUE(DeleteFile(path));
  EXPECT_FALSE(FileExists(path));
}

// The size is the file's length wherever the position stands, and asking leaves the position.
TEST(FileStream, SizeFollowsWritesAndResizesWithoutMovingThePosition) {
  const test::TempFolder folder;
  TFileStream file(folder.Path() + "/sized.bin", fmCreate);
  EXPECT_EQ(file.Size(), 0);
  file.WriteText("0123456789");
  file.SetPosition(4);
  EXPECT_EQ(file.Size(), 10);
  EXPECT_EQ(file.Position(), 4);
  // Growing leaves the size at exactly 100000. Cutting to 2, below the position of 4, moves the
  // position down to the new end.
  file.SetSize(100000);
  EXPECT_EQ(file.Size(), 100000);
  file.SetSize(2);
  EXPECT_EQ(file.Size(), 2);
  EXPECT_EQ(file.Position(), 2);
}

// Reads a whole file through TMemoryStream, so the checks see what the runtime's own reader sees.
std::string FileText(const std::filesystem::path& path) {
  TMemoryStream stream;
  stream.LoadFromFile(path.string());
  return std::string(stream.View());
}

// Whatever stands at the temporary name (a stale file, or a link planted to send the write
// elsewhere) is neither written through nor removed; the file still arrives whole.
TEST(WholeFile, NeverOpensOrRemovesWhatStandsAtTheTemporaryName) {
  namespace fs = std::filesystem;
  const test::TempFolder temp;
  const fs::path folder = temp.Path();
  // victim holds text that must survive; any write through the link below would change it.
  std::ofstream(folder / "victim") << "precious";
  // A leftover file at stale.bin's temporary name (the name plus ".part") that must be neither
  // opened nor deleted.
  std::ofstream(folder / "stale.bin.part") << "stale";
  try {
    // linked.bin.part points at victim. Where links cannot be made, the test clears its folder and
    // is skipped.
    fs::create_symlink(folder / "victim", folder / "linked.bin.part");
  } catch (const fs::filesystem_error& error) {
    fs::remove_all(folder);
    GTEST_SKIP() << "no symbolic links here: " << error.what();
  }
  // Builds a writer that writes text and returns complete. Returning false makes WriteWholeFile
  // report failure.
  auto writing = [](const char* text, bool complete) {
    return [=](TStream& file) {
      file.WriteText(text);
      return complete;
    };
  };
  for (const char* name : {"linked.bin", "stale.bin"}) {
    const std::string path = (folder / name).string();
    // A writer that reports failure must leave no file at the target name.
    EXPECT_FALSE(WriteWholeFile(path, writing("partial", false)));
    EXPECT_FALSE(fs::exists(path));
    EXPECT_TRUE(WriteWholeFile(path, writing("new", true)));
    EXPECT_EQ(FileText(path), "new");
  }
  EXPECT_EQ(FileText(folder / "victim"), "precious");
  EXPECT_TRUE(fs::is_symlink(folder / "linked.bin.part"));
  EXPECT_EQ(FileText(folder / "stale.bin.part"), "stale");
  // Five entries: victim, the two .part entries and the two finished files. Any further entry
  // would be a temporary file left behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 5);
  fs::remove_all(folder);
}

// The probe leaves nothing behind where files can be created, and a folder that is not there
// has a reason and no free space instead of a made-up figure.
TEST(Volume, ProbesFoldersWithoutLeavingAnythingAndReportsRoom) {
  namespace fs = std::filesystem;
  const test::TempFolder temp;
  // nullopt means files can be created here. The folder must still be empty afterwards, so the
  // probe left nothing behind.
  EXPECT_EQ(WhyFilesCannotBeCreatedIn(temp.Path()), std::nullopt);
  EXPECT_TRUE(fs::is_empty(temp.Path()));
  const std::optional<std::int64_t> free = FreeSpace(temp.Path());
  ASSERT_TRUE(free.has_value());
  EXPECT_GT(*free, 0);

  // A path inside the temporary folder that was never created.
  const std::string missing = (fs::path(temp.Path()) / "no-such-folder").string();
  const std::optional<std::string> reason = WhyFilesCannotBeCreatedIn(missing);
  ASSERT_TRUE(reason.has_value());
  EXPECT_FALSE(reason->empty());
  EXPECT_EQ(FreeSpace(missing), std::nullopt);
}

TEST(CodePage, Utf8DecodesAllLengthsAndReportsTheFirstBadByte) {
  // An ASCII run longer than 8 bytes, then a two-, a three- and a four-byte sequence. The
  // four-byte one becomes a surrogate pair in UTF-16, and encoding back must give the original
  // bytes.
  const std::string text = "ascii-run-longer-than-8 \xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80";
  EXPECT_EQ(Utf8ToUtf16(text), u"ascii-run-longer-than-8 é 中 😀");
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(text)), text);
  // Runs of CJK characters, of odd and even length, between ASCII.
  EXPECT_EQ(Utf8ToUtf16("a\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97"
                        "b\xE4\xB8\xAD\xE6\x96\x87"
                        "cdefgh"),
            u"a中文字b中文cdefgh");
  // The last characters before and the first after the surrogate range.
  EXPECT_EQ(Utf8ToUtf16("\xED\x9F\xBF\xEE\x80\x80\xC2\x80\xDF\xBF"), u"\uD7FF\uE000\u0080\u07FF");

  struct Case {
    std::string bytes;
    size_t offset;
  };
  // Each case gives the offset of the first byte of the broken sequence, not of the byte where the
  // break is noticed. In "\xE4\xB8\xAD\xE4z\xAD" the lead byte at 3 is reported, though the 'z' at
  // 4 is what breaks it.
  const Case bad[] = {
      {"abc\xFF", 3},                     // never valid
      {"ab\xC0\xAF", 2},                  // overlong
      {"abcdefghij\xED\xA0\x80", 10},     // encoded surrogate
      {"\xE4\xB8", 0},                    // truncated at the end
      {"x\x80y", 1},                      // lone continuation byte
      {"\xE0\x80\x80", 0},                // overlong three-byte form
      {"\xE4\xB8\xAD\xE4z\xAD", 3},       // continuation byte missing in a run of CJK
      {"\xC3\xA9\xC3", 2},                // truncated two-byte form after a good one
      {"\xE4\xB8\xAD\xED\xA0\x80zz", 3},  // surrogate after a CJK character
      {"\xE4\xB8\xAD\xE0\x9F\xBFzz", 3},  // overlong after a CJK character
  };
  for (const Case& c : bad) {
    const TDecodeResult result = Utf8ToUtf16Strict(c.bytes);
    ASSERT_FALSE(result.Ok()) << c.bytes;
    EXPECT_EQ(*result.bad_offset, c.offset) << c.bytes;
  }
  // The lenient decoder replaces the bad byte with U+FFFD and goes on with the next one.
  EXPECT_EQ(Utf8ToUtf16("a\xFF"
                        "b"),
            u"a\uFFFDb");
}

TEST(CodePage, Utf8AsciiRunsOfEveryLengthMeetMultiByteCharacters) {
  // The ASCII fast path takes runs in blocks; a multi-byte character may start at any offset.
  for (size_t ascii = 0; ascii < 40; ++ascii) {
    // For ascii from 0 to 39, the three-byte character starts at every offset within and across
    // several blocks. The strict check appends \xFF after the 20 'b's, so the bad offset is ascii
    // + 3 + 20.
    const std::string bytes = std::string(ascii, 'a') + "\xE4\xB8\xAD" + std::string(20, 'b');
    const std::u16string expected = std::u16string(ascii, u'a') + u"中" + std::u16string(20, u'b');
    EXPECT_EQ(Utf8ToUtf16(bytes), expected) << ascii;
    EXPECT_EQ(Utf8ToUtf16Strict(bytes + "\xFF").bad_offset, ascii + 23) << ascii;
  }
}

TEST(CodePage, Utf8LongTextsKeepCharactersThatCrossThePieceBoundaries) {
  // Long texts are decoded 4096 bytes at a time; a character may straddle two pieces.
  for (size_t ascii = 4088; ascii < 4100; ++ascii) {
    // Runs of 4088 to 4099 'a's place the three- and four-byte characters before, across and after
    // the 4096-byte boundary at every split point.
    const std::string bytes = std::string(ascii, 'a') + "\xE4\xB8\xAD\xF0\x9F\x98\x80" +
                              std::string(5000, 'b') + "\xC3\xA9";
    const std::u16string expected =
        std::u16string(ascii, u'a') + u"中😀" + std::u16string(5000, u'b') + u"é";
    EXPECT_EQ(Utf8ToUtf16(bytes), expected) << ascii;
    EXPECT_EQ(Utf8ToUtf16Strict(bytes + "\xFF").bad_offset, bytes.size()) << ascii;
    // Cutting after the first two bytes of the three-byte character leaves an incomplete sequence
    // at the end, which decodes to two U+FFFD, one per byte.
    EXPECT_EQ(Utf8ToUtf16(bytes.substr(0, ascii + 2)),
              std::u16string(ascii, u'a') + u"\uFFFD\uFFFD")
        << ascii;
  }
}

TEST(Conversions, IntegerParsingTable) {
  struct Case {
    const char* text;
    std::optional<int64_t> value;
  };
  // Accepts an optional sign followed by decimal digits, or hex after $ or 0x/0X. Surrounding
  // spaces, trailing junk, a bare sign or prefix, or a value outside int64 all give nullopt.
  const Case cases[] = {
      {"0", 0},
      {"-17", -17},
      {"+5", 5},
      {"$1F", 31},
      {"0x10", 16},
      {"-0X10", -16},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"0x", std::nullopt},
      {" 5", std::nullopt},
      {"5 ", std::nullopt},
      {"12a", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(TryStrToInt64(c.text), c.value) << c.text;
  EXPECT_EQ(StrToIntDef("3000000000", -1), -1);
  EXPECT_EQ(StrToIntDef("300", -1), 300);
}

TEST(Conversions, TrimCaseAndFormat) {
  // Bytes up to the space character, including tab, CR, LF and \x01, are trimmed from both ends,
  // while the inner space stays.
  EXPECT_EQ(Trim(" \t\r\nab c\x01 "), "ab c");
  EXPECT_EQ(Trim(u"  中 "), u"中");
  EXPECT_EQ(Trim("   "), "");
  // Bytes of 128 and above (UTF-8 or GB18030 text) are kept at both ends.
  EXPECT_EQ(Trim(" \xE4\xB8\xAD\x81 "), "\xE4\xB8\xAD\x81");
  EXPECT_EQ(TrimLeft("  a "), "a ");
  EXPECT_EQ(TrimRight("  a "), "  a");
  EXPECT_TRUE(SameText("Content-Length", "content-LENGTH"));
  EXPECT_FALSE(SameText("a", "ab"));
  // Only ASCII letters change case; the two bytes of é pass through untouched.
  EXPECT_EQ(UpperCase("héllo"), "HéLLO");
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(Format("%s=%d", "n", 42), "n=42");
}

TEST(StringList, TextAndNameValues) {
  TStringList list;
  // Lines may end with CRLF, LF or a lone CR, so four lines come out. A line without '=' ("c") has
  // no name, and names match without regard to case ("b" finds "B=2").
  list.SetText("a=1\r\nB=2\nc\rd=");
  ASSERT_EQ(list.Count(), 4);
  EXPECT_EQ(list[2], "c");
  EXPECT_EQ(list.Values("b"), "2");
  EXPECT_EQ(list.IndexOfName("d"), 3);
  EXPECT_EQ(list.IndexOfName("c"), -1);
  // SetValue replaces an existing value, appends an unknown name at the end, and removes the line
  // when the value is empty. Text ends every line with CRLF.
  list.SetValue("a", "9");
  list.SetValue("e", "5");
  list.SetValue("B", "");
  EXPECT_EQ(list.Text(), "a=9\r\nc\r\nd=\r\ne=5\r\n");
}

TEST(DateTime, EncodesDecodesAndConvertsUnixTime) {
  TDateTime value;
  // The time of day becomes the fraction 0.367789, which is (8*3600 + 49*60 + 37) / 86400 =
  // 31777/86400; the whole part counts days.
  ASSERT_TRUE(TryEncodeDateTime({1994, 11, 6, 8, 49, 37, 0}, value));
  EXPECT_NEAR(value, 34644.367789, 1e-6);
  const TDateParts parts = DecodeDateTime(value);
  EXPECT_EQ(parts.year, 1994);
  EXPECT_EQ(parts.month, 11);
  EXPECT_EQ(parts.day, 6);
  EXPECT_EQ(parts.hour, 8);
  EXPECT_EQ(parts.minute, 49);
  EXPECT_EQ(parts.second, 37);
  EXPECT_EQ(DayOfWeek(value), 1);  // a Sunday
  EXPECT_EQ(DateTimeToUnix(value), 784111777);
  EXPECT_DOUBLE_EQ(UnixToDateTime(0), kUnixEpochDays);
  // February 29 is refused in a non-leap year and accepted in a leap year.
  EXPECT_FALSE(TryEncodeDateTime({2023, 2, 29}, value));
  ASSERT_TRUE(TryEncodeDateTime({2024, 2, 29}, value));
  EXPECT_EQ(DecodeDateTime(value).day, 29);
}

}  // namespace
}  // namespace lumora::rtl
