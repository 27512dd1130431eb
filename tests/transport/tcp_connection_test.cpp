#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "gtest/gtest.h"
#include "rtl/stream.h"
#include "support/script_server.h"
#include "transport/net_exceptions.h"
#include "transport/tcp_client.h"
#include "work_log.h"

namespace lumora::net {
namespace {

using test::Script;
using test::ScriptServer;

std::unique_ptr<TNetTCPClient> ConnectTo(ScriptServer& server) {
  auto client = std::make_unique<TNetTCPClient>();
  client->SetHost("127.0.0.1");
  client->SetPort(server.Port());
  client->OpenConnection();
  return client;
}

// count bytes of a pattern that shows misplaced or lost bytes.
std::string Pattern(size_t count, size_t offset = 0) {
  std::string bytes(count, '\0');
  for (size_t i = 0; i < count; ++i) bytes[i] = char((i + offset) % 251);
  return bytes;
}

// ---- stream reads and their work events ----

TEST(ReadToStreamTest, KnownLengthReportsThePreBufferedPartThenBlocks) {
  const std::string body = Pattern(100000);
  ScriptServer server(
      {Script().Send("HEAD\n" + body.substr(0, 1000)).Pause(200).Send(body.substr(1000))});
  auto client = ConnectTo(*&server);
  ASSERT_EQ(client->ReadLine(), "HEAD");
  const int preBuffered = int(client->InputBuffer().Size());
  ASSERT_GT(preBuffered, 0);

  WorkLog log(*client);
  rtl::TMemoryStream stream;
  client->ReadToStream(stream, 100000);

  std::vector<std::string> expected = {"begin read 100000"};
  for (int count = preBuffered; count < 100000; count += 32768) {
    expected.push_back("work read " + std::to_string(count));
  }
  expected.push_back("work read 100000");
  expected.push_back("end read");
  if (preBuffered == 1000) {
    EXPECT_EQ(expected[1], "work read 1000");
    EXPECT_EQ(expected[4], "work read 99304");
  }
  EXPECT_EQ(log.events, expected);
  EXPECT_EQ(stream.View(), body);
  EXPECT_EQ(stream.Size(), 100000);
}

// A body past the memory stream's pre-size: the stream grows (and its memory moves) while it
// is received into in place and its pages are prepared ahead on another thread.
TEST(ReadToStreamTest, ABodyLargerThanThePreSizeArrivesWholeIntoMemory) {
  const std::string block = Pattern(1000003);
  const uint64_t blocks = uint64_t(TNetTCPConnection::kPreSizeLimit) / block.size() + 8;
  ScriptServer server({Script().SendRepeated(block, blocks).ReadUntilClose()});
  auto client = ConnectTo(server);
  rtl::TMemoryStream stream;
  stream.WriteText("head");
  client->ReadToStream(stream, int64_t(block.size() * blocks));
  ASSERT_EQ(stream.Size(), int64_t(4 + block.size() * blocks));
  EXPECT_EQ(stream.View().substr(0, 4), "head");
  for (uint64_t i = 0; i < blocks; ++i) {
    ASSERT_EQ(stream.View().substr(4 + i * block.size(), block.size()), block) << "block " << i;
  }
}

TEST(ReadToStreamTest, ZeroLengthBeginsAndEndsWithoutWork) {
  ScriptServer server({Script().ReadUntilClose()});
  auto client = ConnectTo(server);
  WorkLog log(*client);
  rtl::TMemoryStream stream;
  client->ReadToStream(stream, 0);
  EXPECT_EQ(log.events, (std::vector<std::string>{"begin read 0", "end read"}));
  EXPECT_EQ(stream.Size(), 0);
}

TEST(ReadToStreamTest, UntilDisconnectKeepsTheFinalPartialBlockUnreported) {
  const std::string body = Pattern(70000);
  ScriptServer server({Script().Send(body).Close()});
  auto client = ConnectTo(server);
  WorkLog log(*client);
  rtl::TMemoryStream stream;
  client->ReadToStream(stream, -1, true);
  EXPECT_EQ(stream.View(), body);
  EXPECT_EQ(log.events, (std::vector<std::string>{"begin read 0", "work read 32768",
                                                  "work read 65536", "end read"}));
  EXPECT_FALSE(client->IsConnected());
}

TEST(ReadToStreamTest, LengthPrefixAndWritingAtThePosition) {
  ScriptServer server({Script().Send(std::string("\0\0\0\5", 4) + "world").ReadUntilClose()});
  auto client = ConnectTo(server);
  rtl::TMemoryStream stream;
  stream.WriteText("hello ");
  client->ReadToStream(stream);
  EXPECT_EQ(stream.View(), "hello world");
}

TEST(ReadToStreamTest, ReceiveSizeBelowOneStillReads) {
  ScriptServer server({Script().Send("line\nabcde").ReadUntilClose()});
  auto client = ConnectTo(server);
  client->RecvBufferSize = 0;
  EXPECT_EQ(client->ReadLine(), "line");
  rtl::TStringStream stream;
  client->ReadToStream(stream, 5);
  EXPECT_EQ(stream.DataString(), "abcde");
}

TEST(ReadToStreamTest, EarlyCloseRaisesAndTrimsThePreallocation) {
  ScriptServer server({Script().Send(Pattern(50000)).Close()});
  auto client = ConnectTo(server);
  rtl::TMemoryStream stream;
  EXPECT_THROW(client->ReadToStream(stream, 100000), ENetConnClosedGracefully);
  // Whole blocks that arrived are kept; the size no longer claims the missing part.
  EXPECT_EQ(stream.Size(), stream.Position());
  EXPECT_EQ(stream.View(), Pattern(32768));
}

// A sized read into a plain memory stream takes a shorter way (straight into the stream); a
// derived stream class takes the ordinary one. Both must give the same events, contents and
// errors, and leave the same bytes to read next, whenever the bytes arrive. A read that ends in
// a wait (one that runs out, or an anti-freeze that stops it) is the exception: which bytes
// were reported and moved into the stream by then follows how the peer's bytes happened to be
// split into receives, so there only the bytes as a whole (in the stream, then left in the
// connection) and the error must agree.
class OrdinaryPathStream : public rtl::TMemoryStream {};

struct StreamReadOutcome {
  std::vector<std::string> events;
  std::string contents;
  std::string error;
  std::string rest;  // what the connection yields next: a following read, then the buffer
  bool operator==(const StreamReadOutcome&) const = default;

  // What stays the same however the bytes were split into receives.
  StreamReadOutcome BytesAndError() const { return {{}, contents + rest, error, {}}; }
};

std::ostream& operator<<(std::ostream& out, const StreamReadOutcome& outcome) {
  out << outcome.events.size()
      << " events (last: " << (outcome.events.empty() ? "" : outcome.events.back()) << "), "
      << outcome.contents.size() << " bytes, error \"" << outcome.error << "\", then "
      << outcome.rest.size() << " bytes";
  return out;
}

TEST(ReadToStreamTest, InPlaceAndOrdinaryPathsAgree) {
  const std::string body = Pattern(100000);
  struct Case {
    const char* name;
    Script script;
    int64_t length;
    int read_timeout = 0;
    bool ascii_filter = false;
    int stop_at_work_event = 0;         // the work handler raises at this event (1-based)
    int read_next = 0;                  // bytes to read after the stream read
    bool stopping_anti_freeze = false;  // an anti-freeze that leaves streams alone raises
    bool ends_in_a_wait = false;        // compare bytes and error only
  } cases[] = {
      {"whole body then more", Script().Send(body + "NEXT").ReadUntilClose(), 100000, 0, false, 0,
       4},
      {"exact blocks then more", Script().Send(body.substr(0, 65536) + "NEXT").ReadUntilClose(),
       65536, 0, false, 0, 4},
      {"short last block", Script().Send(body.substr(0, 40000)).ReadUntilClose(), 40000},
      {"body in pieces",
       Script()
           .Send(body.substr(0, 1000))
           .Trickle(body.substr(1000, 50), 1)
           .Send(body.substr(1050))
           .ReadUntilClose(),
       100000},
      {"peer closes early", Script().Send(body.substr(0, 50000)).Close(), 100000},
#ifndef _WIN32
      // Under Wine, which of the reads after a reset reports it depends on when Wine's server
      // next looks at the socket, so the two paths cannot be compared there.
      {"peer resets early", Script().Send(body.substr(0, 50000)).Reset(), 100000},
#endif
      {"read times out", Script().Send(body.substr(0, 40000)).ReadUntilClose(), 100000, 300, false,
       0, 0, false, true},
      {"high bit filtered", Script().Send(body).ReadUntilClose(), 100000, 0, true},
      {"work handler raises", Script().Send(body).ReadUntilClose(), 100000, 0, false, 2,
       100000 - 65536},
      {"anti-freeze raises in a stall",
       Script().Send(body.substr(0, 40000)).Pause(2000).Send(body.substr(40000)).ReadUntilClose(),
       100000, 0, false, 0, 0, true, true},
  };
  for (Case& c : cases) {
    auto run = [&](rtl::TMemoryStream& stream) {
      ScriptServer server({c.script});
      auto client = ConnectTo(server);
      // A read meant to end in the wait after the first part must not end before that part
      // came, which on a loaded machine it could.
      if (c.ends_in_a_wait) EXPECT_TRUE(client->IOHandler()->WaitReadable(10000)) << c.name;
      client->ReadTimeout = c.read_timeout;
      client->ASCIIFilter = c.ascii_filter;
      WorkLog log(*client);
      struct StoppingAntiFreeze : TNetAntiFreezeBase {
        void IdleProcess() override { throw ENetException("stopped while waiting"); }
      };
      std::optional<StoppingAntiFreeze> antiFreeze;
      if (c.stopping_anti_freeze) {
        antiFreeze.emplace();
        // Long enough that a wait for bytes already come ends with them, not in the idle call,
        // even where a loaded machine answers a wait late (Wine's server does); far inside the
        // script's pause.
        antiFreeze->IdleTimeOut = 250;
        antiFreeze->TouchesStreams = false;
      }
      if (c.stop_at_work_event > 0) {
        client->OnWork = [&, record = client->OnWork](TNetComponent* sender, TWorkMode mode,
                                                      int32_t count) {
          record(sender, mode, count);
          if (int(log.events.size()) == c.stop_at_work_event + 1) throw ENetException("stop");
        };
      }
      StreamReadOutcome outcome;
      try {
        client->ReadToStream(stream, c.length);
      } catch (const std::exception& error) {
        outcome.error = error.what();
      }
      outcome.events = log.events;
      outcome.contents = std::string(stream.View());
      // Reading nothing would still ask whether the connection is up, which after a close or
      // reset depends on whether the last read happened to notice it.
      outcome.rest.resize(size_t(c.read_next));
      if (c.read_next > 0) client->ReadExact(outcome.rest.data(), c.read_next);
      outcome.rest.append(client->InputBuffer().Memory(), size_t(client->InputBuffer().Size()));
      return outcome;
    };
    rtl::TMemoryStream inPlace;
    OrdinaryPathStream ordinary;
    StreamReadOutcome expected = run(ordinary);
    StreamReadOutcome actual = run(inPlace);
    if (c.ends_in_a_wait) {
      EXPECT_EQ(actual.BytesAndError(), expected.BytesAndError()) << c.name;
      EXPECT_FALSE(expected.error.empty()) << c.name;
    } else {
      EXPECT_EQ(actual, expected) << c.name;
    }
  }
}

// A stream that records the size of each write.
class WriteRecordingStream : public rtl::TStringStream {
 public:
  int64_t Write(const void* buffer, int64_t count) override {
    writes.push_back(count);
    return rtl::TStringStream::Write(buffer, count);
  }
  std::vector<int64_t> writes;
};

// Any stream but a memory stream is written straight from the input buffer, in blocks of
// several receives: no byte is lost, doubled or taken from what follows the body, and a failure
// leaves the bytes not taken in the connection's buffer, as with a memory stream.
TEST(ReadToStreamTest, OtherStreamsTakeLargeBlocksAndLoseNothing) {
  const std::string body = Pattern(600000);
  struct Case {
    const char* name;
    Script script;
    int64_t length;  // -1: until the peer closes
    int read_timeout = 0;
    int read_next = 0;  // bytes to read after the stream read
  } cases[] = {
      {"whole body then more", Script().Send(body + "NEXT").ReadUntilClose(), 600000, 0, 4},
      {"short body then more", Script().Send(body.substr(0, 40000) + "NEXT").ReadUntilClose(),
       40000, 0, 4},
      {"body in pieces",
       Script()
           .Send(body.substr(0, 1000))
           .Trickle(body.substr(1000, 50), 1)
           .Send(body.substr(1050))
           .ReadUntilClose(),
       600000},
      {"peer closes early", Script().Send(body.substr(0, 300000)).Close(), 600000},
      {"read times out", Script().Send(body.substr(0, 300000)).ReadUntilClose(), 600000, 300},
      {"until the peer closes", Script().Send(body).Close(), -1},
  };
  struct Outcome {
    std::string error;
    std::string taken;  // what the stream got, then what the connection yields next
    std::vector<std::string> events;
  };
  for (Case& c : cases) {
    auto run = [&](rtl::TStream& stream, const std::function<std::string()>& contents) {
      ScriptServer server({c.script});
      auto client = ConnectTo(server);
      client->ReadTimeout = c.read_timeout;
      WorkLog log(*client);
      Outcome outcome;
      try {
        client->ReadToStream(stream, c.length, c.length < 0);
      } catch (const std::exception& error) {
        outcome.error = error.what();
      }
      outcome.events = log.events;
      outcome.taken = contents();
      std::string next(size_t(c.read_next), '\0');
      if (c.read_next > 0) client->ReadExact(next.data(), c.read_next);
      outcome.taken += next;
      outcome.taken.append(client->InputBuffer().Memory(), size_t(client->InputBuffer().Size()));
      return outcome;
    };
    rtl::TMemoryStream memory;
    const Outcome expected = run(memory, [&] { return std::string(memory.View()); });
    WriteRecordingStream other;
    const Outcome outcome = run(other, [&] { return other.DataString(); });
    EXPECT_EQ(outcome.error, expected.error) << c.name;
    EXPECT_TRUE(outcome.taken == expected.taken) << c.name;
    ASSERT_FALSE(outcome.events.empty()) << c.name;
    EXPECT_EQ(outcome.events.back(), "end read") << c.name;
    if (std::string_view(c.name) == "whole body then more") {
      EXPECT_EQ(outcome.events,
                (std::vector<std::string>{"begin read 600000", "work read 262144",
                                          "work read 524288", "work read 600000", "end read"}));
      EXPECT_EQ(other.writes, (std::vector<int64_t>{262144, 262144, 75712}));
    }
  }
}

// ---- lines ----

TEST(ReadLineTest, Terminators) {
  struct Case {
    std::string sent, terminator, line;
  } cases[] = {
      {"abc\r\n", "\n", "abc"},     {"abc\n", "\n", "abc"}, {"abc\r\n", "\r\n", "abc"},
      {"a\rb\r\n", "\r\n", "a\rb"}, {"abc\n", "", "abc"},   {"\r\n", "\n", ""},
  };
  for (const Case& c : cases) {
    ScriptServer server({Script().Send(c.sent + "next\n").ReadUntilClose()});
    auto client = ConnectTo(server);
    EXPECT_EQ(client->ReadLine(c.terminator), c.line) << c.sent;
    EXPECT_EQ(client->ReadLine(), "next");
  }
}

TEST(ReadLineTest, TerminatorSplitAcrossReceivesIsFound) {
  ScriptServer server({Script().Send("abc\r").Pause(100).Send("\ndef\r\n").ReadUntilClose()});
  auto client = ConnectTo(server);
  EXPECT_EQ(client->ReadLine("\r\n"), "abc");
  EXPECT_EQ(client->ReadLine("\r\n"), "def");
}

TEST(ReadLineTest, LongLinesRaiseOrSplit) {
  const std::string line(20000, 'x');
  ScriptServer server(
      {Script().Send(line + "\n").ReadUntilClose(), Script().Send(line + "\n").ReadUntilClose()});
  auto raising = ConnectTo(server);
  try {
    raising->ReadLine();
    FAIL() << "no exception";
  } catch (const ENetReadLnMaxLineLengthExceeded& error) {
    EXPECT_STREQ(error.what(), "Max line length exceeded.");
  }
  raising->CloseConnection();

  auto splitting = ConnectTo(server);
  splitting->MaxLineAction = maSplit;
  EXPECT_EQ(splitting->ReadLine(), std::string(16384, 'x'));
  EXPECT_TRUE(splitting->ReadLnSplit());
  EXPECT_EQ(splitting->ReadLine(), std::string(20000 - 16384, 'x'));
  EXPECT_FALSE(splitting->ReadLnSplit());
}

TEST(ReadLineTest, PeerClosingMidLineLeavesTheBytesBuffered) {
  ScriptServer server({Script().Send("1234567").Close()});
  auto client = ConnectTo(server);
  std::vector<std::string> disconnected;
  client->OnDisconnected = [&](TNetBaseComponent*) { disconnected.push_back("disconnected"); };
  EXPECT_EQ(client->ReadLine(), "");
  EXPECT_TRUE(client->ReadLnTimedOut());
  EXPECT_EQ(disconnected.size(), 1u);
  EXPECT_EQ(client->TakeBuffered(), "1234567");
  try {
    client->ReadLine();
    FAIL() << "no exception";
  } catch (const ENetConnClosedGracefully& error) {
    EXPECT_STREQ(error.what(), "Connection Closed Gracefully.");
  }
}

TEST(ReadLineTest, LinesReadBetweenStreamReadsAreNotCounted) {
  ScriptServer server({Script().Send("line\n12345").ReadUntilClose()});
  auto client = ConnectTo(server);
  WorkLog log(*client);
  EXPECT_EQ(client->ReadLine(), "line");
  rtl::TMemoryStream stream;
  client->ReadToStream(stream, 5);
  EXPECT_EQ(log.events, (std::vector<std::string>{"begin read 5", "work read 5", "end read"}));
}

// ---- time-outs, closes and resets ----

TEST(ReadFailureTest, SilentPeerTimesOut) {
  ScriptServer server({Script().ReadUntilClose()});
  auto client = ConnectTo(server);
  client->ReadTimeout = 200;
  try {
    client->ReadLine();
    FAIL() << "no exception";
  } catch (const ENetReadTimeout& error) {
    EXPECT_STREQ(error.what(), "Read Timeout");
  }
  // An explicit short look returns -1 instead of raising.
  EXPECT_EQ(client->FillInputBuffer(true, 10, false), -1);
}

TEST(ReadFailureTest, ADeadlineEndsEveryWaitWhateverTheReadTimeout) {
  ScriptServer server({Script().Send(std::string(100, 'x')).ReadUntilClose(),
                       Script().Send(std::string(100, 'x')).ReadUntilClose()});
  for (int readTimeout : {0, 60000}) {
    auto client = ConnectTo(server);
    client->ReadTimeout = readTimeout;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    client->Deadline = deadline;
    rtl::TMemoryStream stream;
    try {
      client->ReadToStream(stream, 1000);  // in place, and then a line: both waits end
      FAIL() << "no exception";
    } catch (const ENetReadTimeout& error) {
      EXPECT_STREQ(error.what(), "Transfer time limit reached");
    }
    EXPECT_GE(std::chrono::steady_clock::now(), deadline);
    EXPECT_THROW(client->ReadLine(), ENetReadTimeout);
    client->CloseConnection();
  }
}

// A peer that never reads: its receive buffer and then ours fill up, and the send waits for
// room that never comes until the deadline ends it.
TEST(ReadFailureTest, ADeadlineEndsASendToAPeerThatNeverReads) {
  TNetTCPClient client;
  TNetSocketHandle listener;
  listener.CreateSocket();
  listener.IP = "127.0.0.1";
  listener.BindLocal();
  ASSERT_EQ(client.Stack().ListenSocket(listener.Handle(), 1), 0);  // never accepted
  client.SetHost("127.0.0.1");
  client.SetPort(listener.Port);
  client.OpenConnection();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  client.Deadline = deadline;
  const std::string block(size_t(1) << 20, 'x');
  try {
    for (int i = 0; i < 1024; ++i) client.WriteBytes(block.data(), int(block.size()));
    FAIL() << "a gigabyte went to a peer that reads nothing";
  } catch (const ENetReadTimeout& error) {
    EXPECT_STREQ(error.what(), "Transfer time limit reached");
  }
  EXPECT_GE(std::chrono::steady_clock::now(), deadline);
  client.CloseConnection();
}

TEST(ReadFailureTest, ResetByPeerRaisesTheSocketError) {
  ScriptServer server({Script().Pause(100).Reset()});
  auto client = ConnectTo(server);
  try {
    client->ReadLine();
    FAIL() << "no exception";
  } catch (const ENetSocketError& error) {
    EXPECT_EQ(error.LastError(), kErrorConnectionReset);
    EXPECT_STREQ(error.what(), "Socket Error # 10054\r\nConnection reset by peer.");
  }
}

TEST(ReadFailureTest, ReadAllReturnsEverythingUpToTheClose) {
  ScriptServer server({Script().Send("hello ").Trickle("world").Close()});
  TNetTCPClient client;
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  WorkLog log(client);
  EXPECT_EQ(client.OpenReadAllClose(), "hello world");
  EXPECT_EQ(log.events.front(), "begin read 0");
  EXPECT_EQ(log.events[log.events.size() - 2], "work read 11");
  EXPECT_EQ(client.IOHandler(), nullptr);
}

TEST(ReadFailureTest, ReadingWithoutAConnectionRaisesNotConnected) {
  TNetTCPClient client;
  try {
    client.WriteLine("x");
    FAIL() << "no exception";
  } catch (const ENetNotConnected& error) {
    EXPECT_STREQ(error.what(), "Not Connected");
  }
}

// ---- writing ----

TEST(WriteTest, WritingToAGonePeerRaisesInsteadOfKillingTheProcess) {
  // The server resets only after the client's connect has finished, so the connect itself
  // never meets the reset.
  ScriptServer server({Script().ReadBytes(1).Reset()});
  auto client = ConnectTo(server);
  client->WriteText("x");
  ASSERT_TRUE(server.WaitDone());
  const std::string block(65536, 'x');
  try {
    for (int i = 0; i < 1000; ++i) client->WriteText(block);
    FAIL() << "writes kept succeeding";
  } catch (const ENetSocketError& error) {
    EXPECT_TRUE(error.LastError() == kErrorConnectionReset || error.LastError() == kErrorShutdown)
        << error.what();
  }
  EXPECT_FALSE(client->IsConnected());
}

TEST(WriteTest, BufferedWritesGoOutTogetherAtTheEnd) {
  ScriptServer server({Script().ReadUntil("\r\n\r\n")});
  auto client = ConnectTo(server);
  WorkLog log(*client);
  client->StartWriteBuffering();
  client->WriteLine("GET / HTTP/1.1");
  client->WriteLine("Host: x");
  client->WriteLine();
  EXPECT_TRUE(log.events.empty());
  client->EndWriteBuffering();
  EXPECT_FALSE(client->WriteBufferingActive());
  EXPECT_EQ(server.Received(), "GET / HTTP/1.1\r\nHost: x\r\n\r\n");
}

TEST(WriteTest, BufferedWritesFlushAtTheThreshold) {
  ScriptServer server({Script().ReadBytes(10)});
  auto client = ConnectTo(server);
  client->StartWriteBuffering(4);
  client->WriteText("abcdef");  // 4 go out at once, 2 stay
  client->WriteText("ghij");    // 4 more go out
  client->DiscardWriteBuffering();
  client->WriteText("XY");
  client->EndWriteBuffering();
  EXPECT_EQ(server.Received(), "abcdefghXY");
}

TEST(WriteTest, StreamWritesReportBlocksAndCanPrefixTheCount) {
  ScriptServer server({Script().ReadBytes(14)});
  auto client = ConnectTo(server);
  client->SendBufferSize = 4;
  WorkLog log(*client);
  rtl::TStringStream source("0123456789");
  client->WriteFromStream(source, true, true);
  EXPECT_EQ(log.events, (std::vector<std::string>{"begin write 10", "work write 4", "work write 8",
                                                  "work write 10", "end write"}));
  EXPECT_EQ(server.Received(), std::string("\0\0\0\x0a", 4) + "0123456789");
}

TEST(WriteTest, StreamShorterThanAnnouncedRaises) {
  ScriptServer server({Script().ReadUntilClose()});
  auto client = ConnectTo(server);
  rtl::TStringStream source("abc");
  try {
    client->WriteFromStream(source, true, false, 10);
    FAIL() << "no exception";
  } catch (const ENetNoDataToRead& error) {
    EXPECT_STREQ(error.what(), "No data to read.");
  }
}

TEST(WriteTest, SendFileSendsTheFileOrNamesTheMissingOne) {
  const std::string path = ::testing::TempDir() + "lumora_send_file_" +
                           std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                           std::to_string(reinterpret_cast<uintptr_t>(&path));
  {
    rtl::TFileStream file(path, rtl::fmCreate);
    file.WriteText("file contents");
  }
  ScriptServer server({Script().ReadBytes(13)});
  auto client = ConnectTo(server);
  EXPECT_EQ(client->SendFile(path), 13);
  EXPECT_EQ(server.Received(), "file contents");
  std::remove(path.c_str());
  try {
    client->SendFile(path);
    FAIL() << "no exception";
  } catch (const ENetFileNotFound& error) {
    EXPECT_EQ(error.what(), "File \"" + path + "\" not found");
  }
}

TEST(WriteTest, IntegersTravelInNetworkOrder) {
  ScriptServer server({Script().ReadBytes(4).Send(std::string("\x01\x02\x03\x04", 4))});
  auto client = ConnectTo(server);
  client->WriteInt32(0x0A0B0C0D);
  EXPECT_EQ(client->ReadInt32(), 0x01020304);
  EXPECT_EQ(server.Received(), "\x0A\x0B\x0C\x0D");
}

// ---- filters and intercepts ----

TEST(InterceptTest, ChainedInterceptsSeeDataInNestingOrder) {
  ScriptServer server({Script().Send("abc\n").ReadBytes(5)});
  TNetConnectionIntercept outer, inner;
  outer.SetIntercept(&inner);
  std::vector<std::string> seen;
  auto tagAs = [&](const char* name, char tag) {
    return [&seen, name, tag](TNetConnectionIntercept*, rtl::TStream& stream) {
      std::string bytes(size_t(stream.Size()), '\0');
      stream.ReadBuffer(bytes.data(), stream.Size());
      seen.push_back(std::string(name) + ":" + bytes);
      stream.WriteBuffer(&tag, 1);  // the connection uses what the stream holds afterwards
    };
  };
  inner.OnReceive = tagAs("inner", 'i');
  outer.OnReceive = tagAs("outer", 'o');
  inner.OnSend = tagAs("inner", 'I');
  outer.OnSend = tagAs("outer", 'O');

  TNetTCPClient client;
  client.SetIntercept(&outer);
  client.SetHost("127.0.0.1");
  client.SetPort(server.Port());
  client.OpenConnection();
  EXPECT_EQ(outer.Connection(), &client);
  EXPECT_EQ(inner.Connection(), &client);
  client.WriteText("xyz");
  EXPECT_EQ(client.ReadLine(), "abc");
  EXPECT_EQ(client.TakeBuffered(), "io");
  EXPECT_EQ(server.Received(), "xyzOI");
  EXPECT_EQ(seen,
            (std::vector<std::string>{"outer:xyz", "inner:xyzO", "inner:abc\n", "outer:abc\ni"}));
  client.CloseConnection();
  EXPECT_EQ(outer.Connection(), nullptr);
  EXPECT_EQ(inner.Connection(), nullptr);
}

TEST(InterceptTest, AsciiFilterClearsTheHighBit) {
  ScriptServer server({Script().Send("\xC1\xE2\n").ReadUntilClose()});
  auto client = ConnectTo(server);
  client->ASCIIFilter = true;
  EXPECT_EQ(client->ReadLine(), "Ab");
}

// ---- numeric replies ----

TEST(ReplyTest, MultiLineReplies) {
  ScriptServer server({Script()
                           .ReadUntil("\r\n")
                           .Send("250-first\r\n250-second\r\n250 last\r\n")
                           .ReadUntil("\r\n")
                           .Send("550 No such thing\r\n")});
  auto client = ConnectTo(server);
  EXPECT_EQ(client->SendCommand("HELO x", {250}), 250);
  EXPECT_EQ(client->LastCmdResult().TextCode(), "250");
  EXPECT_EQ(client->LastCmdResult().Text.Text(), "first\r\nsecond\r\nlast\r\n");
  try {
    client->SendCommand("STAT", {200, 250});
    FAIL() << "no exception";
  } catch (const ENetProtocolReplyError& error) {
    EXPECT_EQ(error.ReplyErrorCode(), 550);
    EXPECT_STREQ(error.what(), "No such thing");
  }
  EXPECT_EQ(server.Received(), "HELO x\r\nSTAT\r\n");
}

}  // namespace
}  // namespace lumora::net
