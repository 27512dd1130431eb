/*
 * Tests the two buffer types from transport/buffers.h. The typed tests run both TNetSimpleBuffer
 * and TNetManagedBuffer through front removal with its notification, and through Seek and Read
 * clamping. The ManagedBufferTest cases check, for the managed buffer only, that data survives
 * repeated front removal with appends in between, and that its stream position counts from the
 * first byte not yet removed.
 */
#include "transport/buffers.h"

#include <limits>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "transport/net_exceptions.h"

namespace lumora::net {
namespace {

// Copies Size() bytes from Memory(). Because it takes the simple type, the typed tests pass the
// managed buffer as one.
std::string Contents(TNetSimpleBuffer& buffer) {
  return std::string(buffer.Memory(), size_t(buffer.Size()));
}

template <class Buffer>
class FrontRemovalTest : public ::testing::Test {};
using BufferTypes = ::testing::Types<TNetSimpleBuffer, TNetManagedBuffer>;
TYPED_TEST_SUITE(FrontRemovalTest, BufferTypes);

TYPED_TEST(FrontRemovalTest, RemovesFromTheFrontAndNotifies) {
  TypeParam buffer;
  std::vector<int64_t> removed;
  buffer.OnBytesRemoved = [&](TNetSimpleBuffer*, int64_t count) { removed.push_back(count); };
  buffer.Append("hello world", 11);

  EXPECT_EQ(buffer.ExtractFront(6), "hello ");
  EXPECT_EQ(Contents(buffer), "world");
  // Asking for 6 bytes when only 5 remain throws and removes nothing. The next RemoveFront(5)
  // therefore still empties the buffer, and no count is recorded for the failed call.
  EXPECT_THROW(buffer.RemoveFront(6), ENetNotEnoughDataInBuffer);
  buffer.RemoveFront(5);
  EXPECT_EQ(buffer.Size(), 0);
  buffer.Append("x", 1);
  buffer.Clear();  // clearing is no removal
  EXPECT_EQ(removed, (std::vector<int64_t>{6, 5}));
}

TYPED_TEST(FrontRemovalTest, PositionsStayWithinTheData) {
  TypeParam buffer;
  buffer.Append("abcdef", 6);
  buffer.RemoveFront(2);  // the managed buffer keeps a consumed prefix before "cdef"
  const int64_t kMax = std::numeric_limits<int64_t>::max();
  const int64_t kMin = std::numeric_limits<int64_t>::min();
  struct Case {
    int64_t offset;
    rtl::TSeekOrigin origin;
    int64_t position;
  } cases[] = {{-1, rtl::TSeekOrigin::soBeginning, 0},
               {kMin, rtl::TSeekOrigin::soCurrent, 0},
               {5, rtl::TSeekOrigin::soEnd, 4},
               {kMax, rtl::TSeekOrigin::soCurrent, 4},
               {1, rtl::TSeekOrigin::soBeginning, 1}};
  for (const Case& c : cases) {
    buffer.SetPosition(2);
    EXPECT_EQ(buffer.Seek(c.offset, c.origin), c.position) << c.offset;
    char bytes[4] = {};
    const int64_t read = buffer.Read(bytes, 4);
    // The read returns whatever lies from the sought position to the end: position 1 yields "def"
    // and position 4 yields nothing.
    EXPECT_EQ(std::string(bytes, size_t(read)), std::string("cdef").substr(size_t(c.position)));
  }
}

TEST(ManagedBufferTest, KeepsDataIntactAcrossPacking) {
  TNetManagedBuffer buffer;
  std::string expected;
  // Cycling through a to z makes any byte that is lost or moved show up in the final comparison.
  for (int i = 0; i < 100000; ++i) expected += char('a' + i % 26);
  buffer.Append(expected.data(), int64_t(expected.size()));
  // Remove in odd-sized pieces across the 32768-byte pack threshold, appending as we go.
  std::string taken;
  int round = 0;
  while (buffer.Size() > 0) {
    // The pieces are 7001 bytes, so the fifth removal brings the removed total to 35005.
    taken += buffer.ExtractFront(std::min<int64_t>(buffer.Size(), 7001));
    // After the third piece, 21003 bytes have been taken, so "TAIL" is appended while a removed
    // prefix is still held and must come out last.
    if (++round == 3) {
      buffer.Append("TAIL", 4);
      expected += "TAIL";
    }
  }
  EXPECT_EQ(taken, expected);
}

TEST(ManagedBufferTest, StreamViewExcludesTheConsumedPrefix) {
  TNetManagedBuffer buffer;
  buffer.Append("0123456789", 10);
  buffer.RemoveFront(4);
  // Position 0 is the first byte not yet removed, '4', not the start of the appended data.
  buffer.SetPosition(0);
  char read[3];
  EXPECT_EQ(buffer.Read(read, 3), 3);
  EXPECT_EQ(std::string(read, 3), "456");
  // The end lies at 10 - 4 = 6, the bytes still held.
  EXPECT_EQ(buffer.Seek(0, rtl::TSeekOrigin::soEnd), 6);
}

}  // namespace
}  // namespace lumora::net
