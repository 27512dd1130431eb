// How failures are sorted into kinds, and the reasons the user is told for the network kinds.
#include "app/failures.h"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <ostream>
#include <string>

#include "http/http_client.h"
#include "rtl/stream.h"
#include "transport/net_exceptions.h"
#include "transport/net_stack.h"
#include "transport/ssl_exceptions.h"

namespace lumora::app {
namespace {

struct ClassifyCase {
  const char* name;
  std::function<void()> raise;
  Failure expected;
};

void PrintTo(const ClassifyCase& c, std::ostream* out) {
  *out << c.name;
}

class ClassifyTest : public testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTest, SortsTheErrorIntoItsKind) {
  const ClassifyCase& c = GetParam();
  try {
    c.raise();
    FAIL() << "nothing raised";
  } catch (const std::exception& error) {
    const Failure failure = Classify(error);
    EXPECT_EQ(static_cast<int>(failure.kind), static_cast<int>(c.expected.kind));
    EXPECT_EQ(failure.code, c.expected.code);
  }
}

template <typename E, typename... Args>
std::function<void()> Raise(Args... args) {
  return [=] { throw E(args...); };
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ClassifyTest,
    testing::Values(
        ClassifyCase{"cancelled", Raise<EDownloadCancelled>(), {FailureKind::kCancelled}},
        ClassifyCase{"abandoned", Raise<ERequestAbandoned>(), {FailureKind::kAbandoned}},
        // The subclasses of a failed download come before the failed download itself.
        ClassifyCase{"refused", [] { throw EmptyDownload(); }, {FailureKind::kRefused}},
        ClassifyCase{"folder",
                     [] { throw UnsavableDownload("/nowhere"); },
                     {FailureKind::kFolderUnwritable}},
        ClassifyCase{
            "incomplete", [] { throw IncompleteDownload(5, 10); }, {FailureKind::kDownloadFailed}},
        ClassifyCase{"connect time-out",
                     Raise<net::ENetConnectTimeout>("Connect timed out."),
                     {FailureKind::kConnectTimeout}},
        ClassifyCase{"read time-out",
                     Raise<net::ENetReadTimeout>("Read timed out."),
                     {FailureKind::kReadTimeout}},
        ClassifyCase{"status",
                     Raise<net::ENetHTTPProtocolException>(404, "HTTP/1.1 404 Not Found", ""),
                     {FailureKind::kHttpStatus, 404}},
        // A reply code of another protocol is no status of this one.
        ClassifyCase{"other reply",
                     Raise<net::ENetProtocolReplyError>(550, "550 No"),
                     {FailureKind::kOther}},
        ClassifyCase{"closed",
                     Raise<net::ENetConnClosedGracefully>("Connection Closed Gracefully."),
                     {FailureKind::kClosedByPeer}},
        ClassifyCase{"no data",
                     Raise<net::ENetNoDataToRead>("No data to read."),
                     {FailureKind::kNoDataToRead}},
        ClassifyCase{"socket",
                     Raise<net::ENetSocketError>(10054, "Socket Error # 10054"),
                     {FailureKind::kSocketError, 10054}},
        ClassifyCase{"connect with number",
                     Raise<net::ENetConnectException>("Socket Error # 10061", 10061),
                     {FailureKind::kConnectFailed, 10061}},
        ClassifyCase{"connect without number",
                     Raise<net::ENetConnectException>("gone"),
                     {FailureKind::kConnectFailed, 0}},
        ClassifyCase{"secure channel",
                     Raise<net::ENetOSSLConnectError>("handshake failed"),
                     {FailureKind::kSecureChannel}},
        ClassifyCase{"bad_alloc", Raise<std::bad_alloc>(), {FailureKind::kOutOfMemory}},
        ClassifyCase{"stream memory",
                     Raise<rtl::EOutOfMemory>("Out of memory"),
                     {FailureKind::kOutOfMemory}},
        ClassifyCase{"other", Raise<std::runtime_error>("odd"), {FailureKind::kOther}}));

TEST(FailureReasonTest, SocketReasonComesFromTheNumberTheErrorCarries) {
  const TimeLimits limits;
  // The number decides, whatever the message says.
  EXPECT_EQ(FailureReason(net::ENetConnectException("connect failed", net::kErrorConnectionRefused),
                          u"版本列表", limits),
            u"无法连接到服务器: 服务器拒绝了连接");
  EXPECT_EQ(FailureReason(net::ENetSocketError(net::kErrorHostNotFound, "Socket Error # 1"),
                          u"版本列表", limits),
            u"无法连接到服务器: 找不到服务器");
}

}  // namespace
}  // namespace lumora::app
