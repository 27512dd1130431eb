/*
 * Linux tests of the socket stack: SocketErrorFromErrno must turn each errno value into a fixed
 * socket error number, with two of them sharing one, and SelectSockets must still work on a
 * descriptor duplicated to 1500 or above.
 */
#include "transport/net_stack_linux.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "gtest/gtest.h"
#include "stack_fixture.h"
#include "support/script_server.h"

// The stack over BSD sockets: errno mapped onto socket error numbers, and waits on descriptors
// of any number.
namespace lumora::net {
namespace {

TEST_F(NetStackTest, SystemErrorsMapOntoSocketErrorNumbers) {
  struct Case {
    int error_code;
    int number;
  } cases[] = {{EINTR, 10004},        {EBADF, 10009},      {EWOULDBLOCK, 10035},
               {EINPROGRESS, 10036},  {ENOTSOCK, 10038},   {EADDRINUSE, 10048},
               {ECONNABORTED, 10053}, {ECONNRESET, 10054}, {EPIPE, 10058},
               {ESHUTDOWN, 10058},    {ETIMEDOUT, 10060},  {ECONNREFUSED, 10061},
               {EHOSTUNREACH, 10065}, {ENOTEMPTY, 10066}};
  for (const Case& c : cases) {
    EXPECT_EQ(TNetStackLinux::SocketErrorFromErrno(c.error_code), c.number) << c.error_code;
  }
}

TEST_F(NetStackTest, SelectSocketsReportsReadableHandlesEvenAbove1023) {
  test::ScriptServer server({test::Script().Pause(300).Send("x").ReadUntilClose()});
  TSocket handle = ConnectRaw(stack_, server.Port());
  // A descriptor number that the classic select call cannot take.
  int high = ::fcntl(int(handle), F_DUPFD_CLOEXEC, 1500);
  ASSERT_GE(high, 1500) << "cannot raise the descriptor number";

  auto read = TNetSocketList::CreateSocketList();
  read->Add(high);
  // The server pauses 300 ms before sending, so a zero time limit finds nothing readable, returns
  // 0 and empties the list.
  EXPECT_EQ(stack_.SelectSockets(read.get(), nullptr, nullptr, 0), 0);
  EXPECT_EQ(read->Count(), 0);

  // The emptied list needs the descriptor again before waiting without a limit for the server's
  // byte.
  read->Add(high);
  EXPECT_EQ(stack_.SelectSockets(read.get(), nullptr, nullptr, kNoTimeLimit), 1);
  ASSERT_EQ(read->Count(), 1);
  EXPECT_EQ(read->Item(0), high);

  auto write = TNetSocketList::CreateSocketList();
  write->Add(handle);
  write->Add(high);
  // Both descriptors name one connected socket, so both are writable and the count is 2.
  EXPECT_EQ(stack_.SelectSockets(nullptr, write.get(), nullptr, 1500), 2);

  stack_.ReleaseSocket(high);
  stack_.ReleaseSocket(handle);
}

}  // namespace
}  // namespace lumora::net
