#include "json/writer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

#include "json/array.h"
#include "json/member_table.h"
#include "json/number_text.h"
#include "json/text_scan.h"
#include "json/tree_walk.h"
#include "rtl/code_page.h"
#include "rtl/socket_send.h"
#include "rtl/stream.h"

namespace lumora::json {

// ---- sinks ----

std::int64_t TJsonWriter::Append(const char16_t* text) {
  return Append(text, static_cast<std::int64_t>(std::char_traits<char16_t>::length(text)));
}

TJsonWriterString::TJsonWriterString()
    : storage_(kInitialCapacity, u'\0'), data_(storage_.data()) {}

void TJsonWriterString::Grow(std::int64_t count) {
  std::int64_t capacity = std::max(capacity_ * 2, length_ + count + 8);
  storage_.resize(static_cast<std::size_t>(capacity));
  data_ = storage_.data();
  capacity_ = capacity;
}

std::u16string TJsonWriterString::TakeText() {
  storage_.resize(static_cast<std::size_t>(length_));
  std::u16string text = std::move(storage_);
  storage_.assign(kInitialCapacity, u'\0');
  data_ = storage_.data();
  length_ = 0;
  capacity_ = kInitialCapacity;
  return text;
}

TJsonWriterStream::~TJsonWriterStream() {
  Flush();
}

bool TJsonWriterStream::Put(const unsigned char* bytes, std::size_t count) {
  if (failed_) return false;
  while (count > 0) {
    if (used_ == kBlockSize && !Flush()) return false;
    std::size_t part = std::min(count, kBlockSize - used_);
    std::memcpy(block_ + used_, bytes, part);
    used_ += part;
    bytes += part;
    count -= part;
  }
  return true;
}

bool TJsonWriterStream::Flush() {
  if (failed_) return false;
  if (used_ == 0) return true;
  std::int64_t written = 0;
  try {
    written = stream_.Write(block_, static_cast<std::int64_t>(used_));
  } catch (const std::exception&) {
    written = -1;
  }
  failed_ = written != static_cast<std::int64_t>(used_);
  used_ = 0;
  return !failed_;
}

void TJsonWriterStream::Reset() {
  used_ = 0;
  failed_ = false;
  stream_.SetSize(0);
  stream_.SetPosition(0);
}

std::int64_t TJsonAnsiWriterStream::Append(const char16_t* run, std::int64_t count) {
  if (count <= 0) return 0;
  unsigned char bytes[512];
  for (std::int64_t done = 0; done < count;) {
    auto part = static_cast<std::size_t>(std::min<std::int64_t>(count - done, sizeof bytes));
    for (std::size_t i = 0; i < part; ++i) bytes[i] = static_cast<unsigned char>(run[done + i]);
    if (!Put(bytes, part)) return -1;
    done += static_cast<std::int64_t>(part);
  }
  return count;
}

std::int64_t TJsonUnicodeWriterStream::Append(const char16_t* run, std::int64_t count) {
  if (count <= 0) return 0;
  unsigned char bytes[1024];
  for (std::int64_t done = 0; done < count;) {
    auto part = static_cast<std::size_t>(std::min<std::int64_t>(count - done, sizeof bytes / 2));
    for (std::size_t i = 0; i < part; ++i) {
      char16_t unit = run[done + i];
      bytes[2 * i] = static_cast<unsigned char>(unit & 0xFF);
      bytes[2 * i + 1] = static_cast<unsigned char>(unit >> 8);
    }
    if (!Put(bytes, 2 * part)) return -1;
    done += static_cast<std::int64_t>(part);
  }
  return count;
}

std::int64_t TJsonWriterFake::Append(const char16_t*, std::int64_t count) {
  if (count <= 0) return 0;
  size_ += count;
  return count;
}

TJsonWriterSock::~TJsonWriterSock() {
  Flush();
}

bool TJsonWriterSock::Put(unsigned char byte) {
  if (failed_) return false;
  if (used_ == kBlockSize && !Flush()) return false;
  block_[used_++] = byte;
  return true;
}

bool TJsonWriterSock::PutBytes(std::string_view bytes) {
  for (const char byte : bytes) {
    if (!Put(static_cast<unsigned char>(byte))) return false;
  }
  return true;
}

std::int64_t TJsonWriterSock::Append(const char16_t* run, std::int64_t count) {
  if (count <= 0) return 0;
  const auto isHigh = [](char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; };
  const auto isLow = [](char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; };
  std::u16string_view text(run, static_cast<std::size_t>(count));
  utf8_.clear();
  if (highSurrogate_ != 0) {
    const char16_t pair[2] = {std::exchange(highSurrogate_, u'\0'), text.front()};
    const bool paired = isLow(text.front());
    rtl::AppendUtf16AsUtf8(std::u16string_view(pair, paired ? 2 : 1), utf8_);
    if (paired) text.remove_prefix(1);
  }
  // A pair may be split between two runs: its first half waits for the next run.
  if (!text.empty() && isHigh(text.back())) {
    highSurrogate_ = text.back();
    text.remove_suffix(1);
  }
  rtl::AppendUtf16AsUtf8(text, utf8_);
  return PutBytes(utf8_) ? count : -1;
}

bool TJsonWriterSock::Flush() {
  if (failed_) return false;
  if (highSurrogate_ != 0) {
    highSurrogate_ = 0;
    if (!PutBytes("\xEF\xBF\xBD")) return false;  // the replacement character U+FFFD
  }
  if (used_ == 0) return true;
  std::int64_t sent = rtl::SendBytes(socket_, block_, used_);
  if (sent > 0) size_ += sent;
  failed_ = sent != static_cast<std::int64_t>(used_);
  used_ = 0;
  return !failed_;
}

void TJsonWriterSock::Reset() {
  used_ = 0;
  highSurrogate_ = 0;
  size_ = 0;
  failed_ = false;
}

// ---- writing a value ----

namespace {

constexpr char16_t kHexDigits[] = u"0123456789abcdef";

// A line break and the most blanks a level can ask for: the level is taken as a signed byte.
constexpr int kMostBlanks = 127;
constexpr std::array<char16_t, 2 + kMostBlanks> kIndentedLine = [] {
  std::array<char16_t, 2 + kMostBlanks> line{};
  line.fill(u' ');
  line[0] = u'\r';
  line[1] = u'\n';
  return line;
}();

// Writes into the string sink's buffer through a cursor, without virtual calls; the units
// written are handed over to the sink when the buffer must grow and at the end (also when an
// exception leaves). Its appends cannot fail (short of std::bad_alloc), so nothing needs
// checking between them.
class TStringOutput {
 public:
  static constexpr bool kDirect = true;

  explicit TStringOutput(TJsonWriterString& sink) : sink_(sink) { Attach(); }
  ~TStringOutput() { Detach(); }
  TStringOutput(const TStringOutput&) = delete;
  TStringOutput& operator=(const TStringOutput&) = delete;

  bool Failed() const { return false; }
  // The last append's result, as the sinks report it.
  std::int64_t Result() const { return last_; }
  // Room for count units at the cursor, to be filled and then committed.
  char16_t* Reserve(std::int64_t count) {
    if (count > limit_ - cursor_) Grow(count);
    return cursor_;
  }
  void Commit(std::int64_t count) {
    cursor_ += count;
    last_ = count;
  }
  void Put(const char16_t* run, std::int64_t count) {
    if (count <= 0) return;
    char16_t* target = Reserve(count);
    if (count <= 8) {
      for (std::int64_t i = 0; i < count; ++i) target[i] = run[i];
    } else {
      std::memcpy(target, run, sizeof(char16_t) * static_cast<std::size_t>(count));
    }
    Commit(count);
  }
  void Put(char16_t unit) {
    *Reserve(1) = unit;
    Commit(1);
  }

 private:
  // The sink keeps a unit after its text for the terminating NUL.
  void Attach() {
    cursor_ = sink_.Reserve(0);
    limit_ = cursor_ + (sink_.Capacity() - sink_.Length() - 1);
  }
  void Detach() { sink_.Commit(cursor_ - sink_.Reserve(0)); }
  [[gnu::noinline]] void Grow(std::int64_t count) {
    Detach();
    sink_.Reserve(count);
    Attach();
  }

  TJsonWriterString& sink_;
  char16_t* cursor_;
  char16_t* limit_;
  std::int64_t last_ = 0;
};

// Any other sink, through its virtual Append. Once an append failed nothing more is written.
class TSinkOutput {
 public:
  static constexpr bool kDirect = false;

  explicit TSinkOutput(TJsonWriter& sink) : sink_(sink) {}
  bool Failed() const { return result_ < 0; }
  std::int64_t Result() const { return result_; }
  void Put(const char16_t* run, std::int64_t count) {
    if (result_ >= 0 && count > 0) result_ = sink_.Append(run, count);
  }
  void Put(char16_t unit) { Put(&unit, 1); }

 private:
  TJsonWriter& sink_;
  std::int64_t result_ = 0;
};

// Walks the tree with a stack of open containers instead of recursion. The members of an
// object are visited in order by an in-order walk of its member tree, whose pending nodes are
// kept on path_: each open object owns the part of path_ from its frame's PathStart up, which
// is empty again once its last member is written.
template <typename TOutput>
class TValueWriter {
 public:
  template <typename TSink>
  TValueWriter(TSink& sink, bool indent, bool escape)
      : out_(sink), indent_(indent), escape_(escape) {}

  std::int64_t Value(const TJsonValue& value, int level);

 private:
  struct TFrame {
    const TJsonArray* Elements;  // nothing for an object
    std::int32_t Next;           // the next element's index
    std::int32_t End;
    std::size_t PathStart;
    int Level;
    bool First;
    bool Guarded;  // entered in open_
  };

  void LineBreak(int level);
  void Text(std::u16string_view text);
  void TextFullEscape(std::u16string_view text);
  void TextMinimalEscape(std::u16string_view text);
  // Formats a number straight into the string sink, or through a small buffer for the others.
  template <typename TNumber>
  void Number(int (*format)(TNumber, char16_t*), TNumber value) {
    if constexpr (TOutput::kDirect) {
      out_.Commit(format(value, out_.Reserve(kNumberTextSize)));
    } else {
      char16_t digits[kNumberTextSize];
      out_.Put(digits, format(value, digits));
    }
  }
  // Writes a scalar, or the opening of a container (which then goes on the stack).
  void Open(const TJsonValue& value, int level);
  // Puts the less-side chain from node on the path: the first of them in member order on top.
  void DescendLess(const TJsonAvlEntry* node) {
    for (; node; node = node->Less) path_.push_back(node);
  }
  // Writes the separator (and for a member its name) before the frame's next child and gives
  // that child (nothing for an empty slot); false when the container has no more.
  bool NextChild(TFrame& frame, const TJsonValue*& child);
  void Close(const TFrame& frame);
  // Writes the separator, the quoted name and the colon in one move when the name needs no
  // escape; false otherwise, with nothing written.
  bool PlainMemberName(std::u16string_view name, bool first) {
    const auto length = static_cast<std::int64_t>(name.size());
    char16_t* target = out_.Reserve(length + 4);
    const std::int64_t quote = first ? 0 : 1;
    if (!CopyPlainText(name.data(), name.size(), target + quote + 1)) return false;
    target[0] = u',';  // the quote takes its place before the first member
    target[quote] = u'"';
    target[quote + length + 1] = u'"';
    target[quote + length + 2] = u':';
    out_.Commit(quote + length + 3);
    return true;
  }
  // Methods are not written, nor containers reached again through a cycle.
  bool Skipped(const TJsonValue* value) const {
    if (!value) return false;
    const TJsonType type = value->Type();
    return type == jtMethod ||
           ((type == jtObject || type == jtArray) && MayRecur(value) && open_.Contains(value));
  }
  // Whether a cycle may lead back to the container. Every link to a value holds a reference,
  // so a container met again has two: the link it was first reached by and the link back. One
  // held once cannot be met again and is neither looked for nor kept among the open ones. The
  // root is the exception: its caller need not hold a reference.
  bool MayRecur(const TJsonValue* container) const {
    return container == root_ || container->RefCount() > 1;
  }

  TOutput out_;
  bool indent_;
  bool escape_;
  std::vector<TFrame> stack_;
  std::vector<const TJsonAvlEntry*> path_;
  TOpenContainers open_;
  const TJsonValue* root_ = nullptr;
};

template <typename TOutput>
void TValueWriter<TOutput>::LineBreak(int level) {
  const int blanks = std::max<int>(static_cast<std::int8_t>(level), 0);
  out_.Put(kIndentedLine.data(), 2 + blanks);
}

template <typename TOutput>
void TValueWriter<TOutput>::Text(std::u16string_view text) {
  // Most texts need no escape: into the string sink they go in one move, quotes and all.
  if constexpr (TOutput::kDirect) {
    if (!escape_) {
      const auto length = static_cast<std::int64_t>(text.size());
      char16_t* target = out_.Reserve(length + 2);
      if (CopyPlainText(text.data(), text.size(), target + 1)) {
        target[0] = u'"';
        target[length + 1] = u'"';
        out_.Commit(length + 2);
        return;
      }
    }
  }
  out_.Put(u'"');
  if (escape_) {
    TextFullEscape(text);
  } else {
    TextMinimalEscape(text);
  }
  out_.Put(u'"');
}

template <typename TOutput>
void TValueWriter<TOutput>::TextMinimalEscape(std::u16string_view text) {
  const char16_t* run = text.data();
  const char16_t* end = text.data() + text.size();
  for (;;) {
    const char16_t* special = FindAnyOf(run, end, 0, u'"', u'\\', u'\\');
    out_.Put(run, special - run);
    if (special == end) return;
    if (*special == 0) {
      out_.Put(u"\\u0000", 6);
    } else {
      char16_t escaped[2] = {u'\\', *special};
      out_.Put(escaped, 2);
    }
    run = special + 1;
  }
}

template <typename TOutput>
void TValueWriter<TOutput>::TextFullEscape(std::u16string_view text) {
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    bool plain = unit >= 32 && unit <= 127 && unit != u'"' && unit != u'\\' && unit != u'/';
    if (plain) continue;
    out_.Put(text.data() + runStart, static_cast<std::int64_t>(i - runStart));
    runStart = i + 1;
    char16_t escaped[6] = {u'\\', 0, 0, 0, 0, 0};
    switch (unit) {
      case 8:
        escaped[1] = u'b';
        break;
      case 9:
        escaped[1] = u't';
        break;
      case 10:
        escaped[1] = u'n';
        break;
      case 12:
        escaped[1] = u'f';
        break;
      case 13:
        escaped[1] = u'r';
        break;
      case u'"':
      case u'\\':
      case u'/':
        escaped[1] = unit;
        break;
      default:
        escaped[1] = u'u';
        escaped[2] = kHexDigits[unit >> 12];
        escaped[3] = kHexDigits[(unit >> 8) & 0xF];
        escaped[4] = kHexDigits[(unit >> 4) & 0xF];
        escaped[5] = kHexDigits[unit & 0xF];
        out_.Put(escaped, 6);
        continue;
    }
    out_.Put(escaped, 2);
  }
  out_.Put(text.data() + runStart, static_cast<std::int64_t>(text.size() - runStart));
}

template <typename TOutput>
void TValueWriter<TOutput>::Open(const TJsonValue& value, int level) {
  switch (value.Type()) {
    case jtNull:
      out_.Put(u"null", 4);
      return;
    case jtBoolean:
      value.BooleanValue() ? out_.Put(u"true", 4) : out_.Put(u"false", 5);
      return;
    case jtInteger:
      Number(FormatInteger, value.IntegerValue());
      return;
    case jtDouble:
      Number(FormatDouble, value.DoubleValue());
      return;
    case jtCurrency:
      Number(FormatCurrency, value.CurrencyValue());
      return;
    case jtString:
      Text(value.StringValue());
      return;
    case jtMethod:
      return;
    case jtObject: {
      const TJsonTableString& members = *value.MembersPtr();
      if (members.Count() == 0) {
        out_.Put(u"{}", 2);
        return;
      }
      out_.Put(u'{');
      if (indent_) ++level;
      std::size_t start = path_.size();
      DescendLess(members.Root());
      stack_.push_back({nullptr, 0, 0, start, level, true, MayRecur(&value)});
      break;
    }
    case jtArray: {
      const TJsonArray& elements = *value.ArrayPtr();
      if (elements.Count() == 0) {
        out_.Put(u"[]", 2);
        return;
      }
      out_.Put(u'[');
      if (indent_) LineBreak(++level);
      stack_.push_back(
          {&elements, 0, elements.Count(), path_.size(), level, true, MayRecur(&value)});
      break;
    }
  }
  if (stack_.back().Guarded) open_.Enter(&value);
}

template <typename TOutput>
bool TValueWriter<TOutput>::NextChild(TFrame& frame, const TJsonValue*& child) {
  for (;;) {
    const TJsonAvlEntry* entry = nullptr;
    if (frame.Elements) {
      if (frame.Next >= frame.End) return false;
      // Writing reads each element's node, wherever the allocator put it; fetching a few
      // elements ahead overlaps the waits.
      constexpr std::int32_t kAhead = 4;
      if (frame.End - frame.Next > kAhead) {
        __builtin_prefetch(frame.Elements->ItemPtr(frame.Next + kAhead));
      }
      child = frame.Elements->ItemPtr(frame.Next++);
    } else {
      if (path_.size() == frame.PathStart) return false;
      entry = path_.back();
      path_.pop_back();
      DescendLess(entry->Greater);
      // The entries on the path are at hand (the walk down read them); fetching the next one's
      // value now overlaps that wait with writing this member.
      if (path_.size() > frame.PathStart) __builtin_prefetch(path_.back()->Value);
      child = entry->Value;
    }
    if (Skipped(child)) continue;
    const bool first = std::exchange(frame.First, false);
    if constexpr (TOutput::kDirect) {
      if (entry && !indent_ && !escape_ && PlainMemberName(entry->Name.View(), first)) {
        return true;
      }
    }
    if (!first) out_.Put(u',');
    if (entry) {
      if (indent_) LineBreak(frame.Level);
      Text(entry->Name.View());
      if (indent_) {
        out_.Put(u": ", 2);
      } else {
        out_.Put(u':');
      }
    }
    return true;
  }
}

template <typename TOutput>
void TValueWriter<TOutput>::Close(const TFrame& frame) {
  if (frame.Elements) {
    out_.Put(u']');
  } else {
    if (indent_) LineBreak(frame.Level - 1);
    out_.Put(u'}');
  }
}

template <typename TOutput>
std::int64_t TValueWriter<TOutput>::Value(const TJsonValue& value, int level) {
  root_ = &value;
  Open(value, level);
  while (!stack_.empty() && !out_.Failed()) {
    TFrame& frame = stack_.back();
    const TJsonValue* child = nullptr;
    if (!NextChild(frame, child)) {
      Close(frame);
      if (frame.Guarded) open_.Leave();
      stack_.pop_back();
      continue;
    }
    if (child) {
      Open(*child, frame.Level);
    } else {
      out_.Put(u"null", 4);
    }
  }
  return out_.Result();
}

}  // namespace

std::int64_t TJsonValue::Write(TJsonWriter& sink, bool indent, bool escape, int level) const {
  if (auto* text = dynamic_cast<TJsonWriterString*>(&sink)) {
    return TValueWriter<TStringOutput>(*text, indent, escape).Value(*this, level);
  }
  return TValueWriter<TSinkOutput>(sink, indent, escape).Value(*this, level);
}

std::u16string TJsonValue::JsonText(bool indent, bool escape) const {
  TJsonWriterString sink;
  std::int64_t result = Write(sink, indent, escape, 0);
  if (result < 0 || sink.Length() == 0) return {};
  return sink.TakeText();
}

std::int64_t TJsonValue::WrittenSize(bool indent, bool escape) const {
  TJsonWriterFake sink;
  if (Write(sink, indent, escape, 0) < 0) return 0;
  return sink.Size();
}

std::int64_t WriteToStream(const TJsonValue& value, rtl::TStream& stream, bool indent,
                           bool escape) {
  bool ok = false;
  if (escape) {
    TJsonAnsiWriterStream sink(stream);
    ok = value.Write(sink, indent, escape, 0) >= 0 && sink.Flush();
  } else {
    TJsonUnicodeWriterStream sink(stream);
    ok = value.Write(sink, indent, escape, 0) >= 0 && sink.Flush();
  }
  if (ok) return stream.Size();
  try {
    stream.SetSize(0);
  } catch (const std::exception&) {
    // The stream refuses even to be emptied; the 0 below still reports the failure.
  }
  return 0;
}

std::int64_t WriteToFile(const TJsonValue& value, const std::string& fileName, bool indent,
                         bool escape) {
  rtl::TFileStream file(fileName, rtl::fmCreate);
  return WriteToStream(value, file, indent, escape);
}

std::int64_t WriteToSocket(const TJsonValue& value, int socket, bool indent, bool escape) {
  TJsonWriterSock sink(socket);
  if (value.Write(sink, indent, escape, 0) < 0 || !sink.Flush()) return 0;
  return sink.Size();
}

}  // namespace lumora::json
