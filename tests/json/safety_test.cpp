// Memory safety of the value API: cycles, trees released on other threads, parts of values
// that nothing else holds, trees deeper than any stack, huge path indexes, reading one tree
// from several threads, objects changed while iterated, and methods that change their holder.
#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "json/array.h"
#include "json/container_block.h"
#include "json/member_table.h"
#include "json/value.h"
#include "rtl/thread_end.h"
#include "stack_thread.h"
#include "test_text.h"

namespace lumora::json {
namespace {

using testing::Parse;
using testing::Show;
using testing::U16;

TEST(ContainerEmpty, IsSafeWhenTheContainerHoldsItsOwnValue) {
  struct Case {
    const char* name;
    bool deep;
    bool object;
  };
  for (Case c : {Case{"array, deep", true, false}, Case{"array, shallow", false, false},
                 Case{"object, deep", true, true}, Case{"object, shallow", false, true}}) {
    IJsonValue value = NewJsonValue(c.object ? jtObject : jtArray);
    IJsonValue other = NewJsonValue(jtArray);  // a second cycle through another value
    other->ToArray()->Append(value);
    for (const IJsonValue& element : {value, NewJsonInteger(1), other}) {
      if (c.object) {
        value->ToMembers()->PutMember(u"m" + std::u16string(1, u'0' + value->ToMembers()->Count()),
                                      element);
      } else {
        value->ToArray()->Append(element);
      }
    }
    if (c.object) {
      value->ToMembers()->Empty(c.deep);
    } else {
      value->ToArray()->Empty(c.deep);
    }
    EXPECT_EQ(Show(value), c.object ? "{}" : "[]") << c.name;
    EXPECT_EQ(value->RefCount(), c.deep ? 1 : 2) << c.name;  // shallow: other still holds it
    EXPECT_EQ(Show(other), c.deep ? "[]" : (c.object ? "[{}]" : "[[]]")) << c.name;
    other->Empty(true);
  }
}

// Hands values from one thread to another, one at a time.
class THandOver {
 public:
  void Give(IJsonValue value) {
    std::unique_lock<std::mutex> lock(lock_);
    given_.wait(lock, [this] { return !slot_; });
    slot_ = std::move(value);
    given_.notify_all();
  }
  // Nothing once Close was called.
  std::optional<IJsonValue> Take() {
    std::unique_lock<std::mutex> lock(lock_);
    given_.wait(lock, [this] { return slot_.has_value() || closed_; });
    if (!slot_) return std::nullopt;
    std::optional<IJsonValue> value = std::move(slot_);
    slot_.reset();
    given_.notify_all();
    return value;
  }
  void Close() {
    std::lock_guard<std::mutex> lock(lock_);
    closed_ = true;
    given_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable given_;
  std::optional<IJsonValue> slot_;
  bool closed_ = false;
};

TEST(NodePool, TreesReleasedOnAnotherThreadAreReused) {
#ifdef LUMORA_JSON_PLAIN_NODES
  GTEST_SKIP() << "this build takes nodes from the ordinary allocator";
#else
  std::string text = "[";
  for (int i = 0; i < 4000; ++i) text += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + "}";
  text += "]";
  THandOver handOver;
  std::thread releaser([&handOver] {
    while (std::optional<IJsonValue> value = handOver.Take()) value->Detach()->Release();
  });
  const std::size_t start = TNodePool<TJsonValue>::ChunkCount();
  for (int round = 0; round < 300; ++round) {
    IJsonValue value = Parse(text);
    ASSERT_TRUE(value);
    handOver.Give(std::move(value));
  }
  handOver.Close();
  releaser.join();
  // A document takes seven chunks of values. At most three documents live at once (one being
  // released, one waiting for the releaser, one being parsed), and each thread keeps up to two
  // chunks' worth of free blocks; without reuse the 300 rounds would take 2,100 chunks.
  EXPECT_LE(TNodePool<TJsonValue>::ChunkCount() - start, 3 * 7 + 2 * 2 + 2u);

  std::size_t before = TNodePool<TJsonAvlEntry>::ChunkCount();
  for (int round = 0; round < 50; ++round) {
    IJsonValue value = Parse(text);
    std::thread([&value] { value = nullptr; }).join();  // released by a thread that then ends
  }
  EXPECT_LE(TNodePool<TJsonAvlEntry>::ChunkCount(), before + 8);
#endif
}

TEST(NodePool, BlocksFreedAfterTheEndOfTheirThreadAreReused) {
#ifdef LUMORA_JSON_PLAIN_NODES
  GTEST_SKIP() << "this build takes nodes from the ordinary allocator";
#else
  std::string text = "[";
  for (int i = 0; i < 3000; ++i) text += (i ? "," : "") + std::to_string(i);
  text += "]";
  const std::size_t before = TNodePool<TJsonValue>::ChunkCount();
  for (int round = 0; round < 100; ++round) {
    // A thread of the system's own (not of the C++ library), whose thread_local objects are
    // destroyed after the pool's clean-up on either platform.
    testing::RunWithStack(1 << 20, [&text] {
#ifdef _WIN32
      // MinGW-w64 destroys thread_local objects after their storage is gone: here the value is
      // released by a thread-end action registered after the pool's own, so run after it.
      auto* held = new IJsonValue(Parse(text));
      rtl::CallWhenThreadEnds([](void* value) { delete static_cast<IJsonValue*>(value); }, held);
#else
      // Made before the thread's first node, so destroyed after the pool's own clean-up.
      static thread_local IJsonValue held;
      held = Parse(text);
#endif
    });
  }
  // A document takes three chunks of values; without reuse the rounds would take 300.
  EXPECT_LE(TNodePool<TJsonValue>::ChunkCount() - before, 3 + 3u);
#endif
}

TEST(NodePool, ReleasedTreesGiveTheirChunksBack) {
#ifdef LUMORA_JSON_PLAIN_NODES
  GTEST_SKIP() << "this build takes nodes from the ordinary allocator";
#else
  // 300,000 objects of two numbers take about 220 chunks of values, 590 of member entries and
  // 185 of object blocks.
  std::string text = "[";
  for (int i = 0; i < 300000; ++i) {
    text += (i ? ",{\"n\":" : "{\"n\":") + std::to_string(i) + ",\"m\":0}";
  }
  text += "]";
  struct Held {
    std::size_t values = TNodePool<TJsonValue>::HeldChunkCount();
    std::size_t entries = TNodePool<TJsonAvlEntry>::HeldChunkCount();
    std::size_t tables = TNodePool<TJsonObjectBlock>::HeldChunkCount();
  };
  // What stays after a release: the shared list below the size that sets off a trim, and the
  // two batches of free blocks the releasing thread may keep.
  const std::size_t bound = TNodePool<TJsonValue>::kTrimChunks + 2;
  for (bool otherThread : {false, true}) {
    const Held before;
    IJsonValue value = Parse(text);
    ASSERT_TRUE(value);
    const Held peak;
    ASSERT_GT(peak.values, before.values + 2 * bound);
    if (otherThread) {
      std::thread([&value] { value = nullptr; }).join();
    } else {
      value = nullptr;
    }
    const Held after;
    EXPECT_LE(after.values, before.values + bound) << "released on another thread: " << otherThread;
    EXPECT_LE(after.entries, before.entries + bound)
        << "released on another thread: " << otherThread;
    EXPECT_LE(after.tables, before.tables + bound) << "released on another thread: " << otherThread;
  }
#endif
}

TEST(PartRefs, KeepTheirValueAlive) {
  IJsonValue object = Parse(R"({"list":[1,2]})");
  object->Store(u"make", NewJsonMethod([](const IJsonValue&, const IJsonValue&,
                                          IJsonValue& result) { result = Parse("[4,5,6,7]"); }));
  EXPECT_EQ(object->FindArray(u"[7,8,9]")->Count(), 3);
  EXPECT_EQ(object->FindArray(u"make()")->Count(), 4);
  TJsonArrayRef held = object->FindArray(u"[1]");
  EXPECT_EQ(held->Item(0)->IntegerValue(), 1);
  EXPECT_EQ(NewJsonValue(jtObject)->ToMembers()->Count(), 0);
  TJsonMembersRef members = Parse(R"({"a":1})")->ToMembers();
  EXPECT_TRUE(members->HasMember(u"a"));
  EXPECT_FALSE(object->FindArray(u"missing"));
  // A pointer may be taken from a handle that stays, never from a temporary one.
  static_assert(std::is_convertible_v<TJsonArrayRef&, TJsonArray*>);
  static_assert(!std::is_convertible_v<TJsonArrayRef&&, TJsonArray*>);
  static_assert(!std::is_convertible_v<TJsonMembersRef&&, TJsonTableString*>);
}

TEST(DeepTrees, EveryWalkWorksWithoutRecursion) {
  constexpr int kDepth = 300000;
  IJsonValue arrays = NewJsonValue(jtArray);
  TJsonValue* inner = arrays.Get();
  for (int i = 1; i < kDepth; ++i) {
    IJsonValue next = NewJsonValue(jtArray);
    TJsonValue* raw = next.Get();
    inner->ArrayPtr()->Append(std::move(next));
    inner = raw;
  }
  std::u16string text = arrays->ToText();
  EXPECT_EQ(text.size(), 2u * kDepth);
  EXPECT_EQ(text.substr(0, 3), u"[[[");
  EXPECT_EQ(arrays->Duplicate()->WrittenSize(true, true), arrays->WrittenSize(true, true));
  EXPECT_EQ(arrays->CompareWith(arrays), 3);
  arrays->Squeeze(true);

  std::u16string path = u"a";
  for (int i = 1; i < kDepth; ++i) path += u".a";
  IJsonValue objects = NewJsonValue(jtObject);
  ASSERT_TRUE(objects->StoreInteger(path, 1));
  EXPECT_EQ(objects->FindInteger(path), 1);
  IJsonValue copy = objects->Duplicate();
  EXPECT_EQ(copy->ToText(), objects->ToText());
  ASSERT_TRUE(copy->StoreInteger(path, 2));
  objects->MergeFrom(copy, false);
  EXPECT_EQ(objects->FindInteger(path), 2);
  copy->Empty(true);
  EXPECT_EQ(Show(copy), "{}");
  EXPECT_EQ(objects->FindInteger(path), 2);  // neither copy nor merge shares anything
  objects = nullptr;
  arrays = nullptr;
}

// Whether one name comes after another in member order.
bool ComesAfter(std::u16string_view name, std::u16string_view other) {
  std::uint32_t hash = JsonNameHash(name);
  std::uint32_t otherHash = JsonNameHash(other);
  return hash != otherHash ? hash < otherHash : name > other;
}

std::vector<std::u16string> NamesAfter(const IJsonValue& object, std::u16string_view name) {
  std::vector<std::u16string> names;
  TJsonValueIter iter;
  for (bool more = object->IterFirst(iter); more; more = iter.Next()) {
    if (ComesAfter(iter.Key, name)) names.emplace_back(iter.Key);
  }
  return names;
}

TEST(MemberIteration, GoesOnAfterAnyChangeToTheObject) {
  struct Case {
    const char* name;
    std::function<void(const IJsonValue& object, const std::u16string& current)> change;
  };
  const std::vector<std::u16string> names{u"a", u"b", u"c", u"d", u"e", u"f", u"g", u"h"};
  const Case cases[] = {
      {"emptied", [](auto& object, auto&) { object->Empty(false); }},
      {"emptied deep", [](auto& object, auto&) { object->Empty(true); }},
      {"table emptied", [](auto& object, auto&) { object->ToMembers()->Empty(false); }},
      {"current removed",
       [](auto& object, auto& current) { object->ToMembers()->RemoveMember(current); }},
      {"all others removed",
       [&names](auto& object, auto& current) {
         for (const std::u16string& name : names) {
           if (name != current) object->RemovePath(name);
         }
       }},
      {"hollow members squeezed",
       [&names](auto& object, auto&) {
         for (std::size_t i = 0; i < names.size(); i += 2) {
           object->ToMembers()->PutMember(names[i], IJsonValue());
         }
         object->Squeeze(false);
       }},
      {"members added",
       [](auto& object, auto&) {
         for (int i = 0; i < 100; ++i) object->StoreInteger(U16("n" + std::to_string(i)), i);
       }},
      {"current replaced", [](auto& object, auto& current) { object->StoreInteger(current, -1); }},
  };
  for (const Case& c : cases) {
    IJsonValue object = Parse(R"({"a":1,"b":2,"c":3,"d":4,"e":5,"f":6,"g":7,"h":8})");
    TJsonValueIter iter;
    ASSERT_TRUE(object->IterFirst(iter));
    ASSERT_TRUE(iter.Next());
    ASSERT_TRUE(iter.Next());
    const std::u16string current(iter.Key);
    c.change(object, current);
    EXPECT_EQ(iter.Key, current) << c.name;
    std::vector<std::u16string> rest;
    while (iter.Next()) {
      rest.emplace_back(iter.Key);
      ASSERT_TRUE(iter.Value) << c.name;
      EXPECT_EQ(iter.Value->Type(), jtInteger) << c.name;
    }
    EXPECT_EQ(rest, NamesAfter(object, current)) << c.name;
  }
}

// Counts the copies of the callable's capture that exist.
struct TCaptureCount {
  static inline int Live = 0;
  TCaptureCount() { ++Live; }
  TCaptureCount(const TCaptureCount&) { ++Live; }
  ~TCaptureCount() { --Live; }
};

TEST(MethodCalls, TheCallableLivesUntilItsCallReturns) {
  struct Case {
    const char* name;
    std::function<void(const IJsonValue& holder)> change;
  };
  const Case cases[] = {
      {"holder emptied", [](const IJsonValue& holder) { holder->Empty(true); }},
      {"method merged over",
       [](const IJsonValue& holder) {
         holder->Find(u"m")->MergeFrom(NewJsonMethod(TJsonMethod()), false);
         holder->Find(u"m")->MergeFrom(
             NewJsonMethod([](const IJsonValue&, const IJsonValue&, IJsonValue&) {}), false);
       }},
      {"method replaced", [](const IJsonValue& holder) { holder->StoreInteger(u"m", 1); }},
  };
  for (const Case& c : cases) {
    for (const char16_t* call : {u"Invoke", u"m()"}) {
      IJsonValue holder = NewJsonValue(jtObject);
      int liveDuringCall = -1;
      holder->Store(
          u"m", NewJsonMethod([&c, &liveDuringCall, capture = TCaptureCount()](
                                  const IJsonValue& self, const IJsonValue&, IJsonValue& result) {
            c.change(self);
            liveDuringCall = TCaptureCount::Live;
            result = NewJsonInteger(7);
          }));
      ASSERT_EQ(TCaptureCount::Live, 1);
      IJsonValue result = std::u16string_view(call) == u"Invoke" ? holder->Invoke(u"m", nullptr)
                                                                 : holder->Find(call);
      EXPECT_EQ(liveDuringCall, 1) << c.name;
      EXPECT_EQ(Show(result), "7") << c.name;
      holder = nullptr;
      EXPECT_EQ(TCaptureCount::Live, 0) << c.name;
    }
  }
}

TEST(PathIndex, FarBeyondTheEndFailsThePath) {
  IJsonValue object = Parse(R"({"a":[]})");
  EXPECT_FALSE(object->StoreInteger(u"a[1000000000]", 1));
  EXPECT_EQ(Show(object), R"({"a":[]})");
  EXPECT_FALSE(object->MakePath(u"a[2000000000].c", jtObject));
  EXPECT_EQ(object->FindArray(u"a")->Count(), 0);
  EXPECT_TRUE(object->StoreInteger(u"a[100]", 1));
  EXPECT_EQ(object->FindArray(u"a")->Count(), 101);
}

TEST(ConcurrentReads, ThreadsWritingOneTreeGetTheSameText) {
  IJsonValue tree = Parse(R"({"a":[1,{"b":[2,3]},{"c":{"d":[]}}],"e":{"f":"g"},"h":[[[]]]})");
  const std::u16string expected = tree->ToText();
  std::vector<std::thread> writers;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        if (tree->ToText() != expected) ++wrong[t];
        if (tree->Duplicate()->JsonText(true, true) != tree->JsonText(true, true)) ++wrong[t];
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

}  // namespace
}  // namespace lumora::json
