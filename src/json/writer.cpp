#include "json/writer.h"

#include <algorithm>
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

class TValueWriter {
 public:
  TValueWriter(TJsonWriter& sink, bool indent, bool escape)
      : sink_(sink),
        string_(dynamic_cast<TJsonWriterString*>(&sink)),
        indent_(indent),
        escape_(escape) {}

  std::int64_t Value(const TJsonValue& value, int level);

 private:
  // Appends and remembers the result; once an append failed nothing more is written.
  void Put(const char16_t* run, std::int64_t count) {
    if (result_ < 0 || count <= 0) return;
    result_ = string_ ? string_->AppendRun(run, count) : sink_.Append(run, count);
  }
  void Put(std::u16string_view text) { Put(text.data(), static_cast<std::int64_t>(text.size())); }
  void Step(int& level, int delta, bool newLine);
  void Text(std::u16string_view text);
  void TextFullEscape(std::u16string_view text);
  void TextMinimalEscape(std::u16string_view text);
  // Formats a number straight into the string sink, or through a small buffer for the others.
  template <typename TValue>
  void Number(int (*format)(TValue, char16_t*), TValue value) {
    if (result_ < 0) return;
    if (string_) {
      int length = format(value, string_->Reserve(kNumberTextSize));
      string_->Commit(length);
      result_ = length;
      return;
    }
    char16_t digits[kNumberTextSize];
    Put(digits, format(value, digits));
  }
  // One open container: the next element or member to write, and the end. The members of the
  // objects on the stack are listed in entries_, from EntriesStart on.
  struct TFrame {
    const TJsonValue* Container;
    std::size_t Next;
    std::size_t End;
    std::size_t EntriesStart;
    int Level;
    bool First;
  };

  // Writes a scalar, or the opening of a container (which then goes on the stack).
  void Open(const TJsonValue& value, int level);
  // Writes the separator (and for a member its name) before the frame's next child and gives
  // that child (nothing for an empty slot); false when the container has no more.
  bool NextChild(TFrame& frame, const TJsonValue*& child);
  void Close(const TFrame& frame);
  // Methods are not written, nor containers reached again through a cycle.
  bool Skipped(const TJsonValue* value) const {
    return value && (value->Type() == jtMethod || (IsContainer(value) && open_.Contains(value)));
  }

  TJsonWriter& sink_;
  TJsonWriterString* string_;  // the common sink, appended to without virtual calls
  bool indent_;
  bool escape_;
  std::int64_t result_ = 0;
  std::vector<TFrame> stack_;
  std::vector<TJsonAvlEntry*> entries_;
  TOpenContainers open_;
};

void TValueWriter::Step(int& level, int delta, bool newLine) {
  if (!indent_) return;
  level += delta;
  if (!newLine) return;
  static constexpr char16_t kLineBreak[] = u"\r\n";
  Put(kLineBreak, 2);
  auto blanks = static_cast<std::int8_t>(level);
  static constexpr char16_t kBlanks[] = u"                                ";  // 32 blanks
  for (int left = blanks; left > 0; left -= 32) Put(kBlanks, std::min(left, 32));
}

void TValueWriter::Text(std::u16string_view text) {
  // Most texts need no escape: into the string sink they go in one move, quotes and all.
  if (string_ && !escape_ && result_ >= 0) {
    const auto length = static_cast<std::int64_t>(text.size());
    char16_t* target = string_->Reserve(length + 2);
    if (CopyPlainText(text.data(), text.size(), target + 1)) {
      target[0] = u'"';
      target[length + 1] = u'"';
      string_->Commit(length + 2);
      result_ = length + 2;
      return;
    }
  }
  Put(u"\"", 1);
  if (escape_) {
    TextFullEscape(text);
  } else {
    TextMinimalEscape(text);
  }
  Put(u"\"", 1);
}

void TValueWriter::TextMinimalEscape(std::u16string_view text) {
  const char16_t* run = text.data();
  const char16_t* end = text.data() + text.size();
  for (;;) {
    const char16_t* special = FindAnyOf(run, end, 0, u'"', u'\\', u'\\');
    Put(run, special - run);
    if (special == end) return;
    if (*special == 0) {
      Put(u"\\u0000", 6);
    } else {
      char16_t escaped[2] = {u'\\', *special};
      Put(escaped, 2);
    }
    run = special + 1;
  }
}

void TValueWriter::TextFullEscape(std::u16string_view text) {
  std::size_t runStart = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char16_t unit = text[i];
    bool plain = unit >= 32 && unit <= 127 && unit != u'"' && unit != u'\\' && unit != u'/';
    if (plain) continue;
    Put(text.data() + runStart, static_cast<std::int64_t>(i - runStart));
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
        Put(escaped, 6);
        continue;
    }
    Put(escaped, 2);
  }
  Put(text.data() + runStart, static_cast<std::int64_t>(text.size() - runStart));
}

void TValueWriter::Open(const TJsonValue& value, int level) {
  switch (value.Type()) {
    case jtNull:
      Put(u"null", 4);
      return;
    case jtBoolean:
      value.BooleanValue() ? Put(u"true", 4) : Put(u"false", 5);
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
        Put(u"{}", 2);
        return;
      }
      Put(u"{", 1);
      Step(level, 1, false);
      std::size_t start = entries_.size();
      AppendMembers(members, entries_);
      stack_.push_back({&value, start, entries_.size(), start, level, true});
      break;
    }
    case jtArray: {
      const TJsonArray& elements = *value.ArrayPtr();
      if (elements.Count() == 0) {
        Put(u"[]", 2);
        return;
      }
      Put(u"[", 1);
      Step(level, 1, true);
      stack_.push_back(
          {&value, 0, static_cast<std::size_t>(elements.Count()), entries_.size(), level, true});
      break;
    }
  }
  open_.Enter(&value);
}

bool TValueWriter::NextChild(TFrame& frame, const TJsonValue*& child) {
  bool object = frame.Container->Type() == jtObject;
  // Writing reads each child's node, wherever the allocator put it; fetching a few children
  // ahead overlaps the waits.
  constexpr std::size_t kAhead = 4;
  if (frame.Next + kAhead < frame.End) {
    __builtin_prefetch(object ? entries_[frame.Next + kAhead]->Value
                              : frame.Container->ArrayPtr()->ItemPtr(
                                    static_cast<std::int32_t>(frame.Next + kAhead)));
  }
  while (frame.Next < frame.End) {
    TJsonAvlEntry* entry = object ? entries_[frame.Next] : nullptr;
    child = entry ? entry->Value
                  : frame.Container->ArrayPtr()->ItemPtr(static_cast<std::int32_t>(frame.Next));
    ++frame.Next;
    if (Skipped(child)) continue;
    if (!frame.First) Put(u",", 1);
    frame.First = false;
    if (entry) {
      Step(frame.Level, 0, true);
      Text(entry->Name);
      if (indent_) {
        Put(u": ", 2);
      } else {
        Put(u":", 1);
      }
    }
    return true;
  }
  return false;
}

void TValueWriter::Close(const TFrame& frame) {
  int level = frame.Level;
  if (frame.Container->Type() == jtObject) {
    Step(level, -1, true);
    Put(u"}", 1);
  } else {
    Step(level, -1, false);
    Put(u"]", 1);
  }
}

std::int64_t TValueWriter::Value(const TJsonValue& value, int level) {
  Open(value, level);
  while (!stack_.empty() && result_ >= 0) {
    TFrame& frame = stack_.back();
    const TJsonValue* child = nullptr;
    if (!NextChild(frame, child)) {
      Close(frame);
      entries_.resize(frame.EntriesStart);
      open_.Leave();
      stack_.pop_back();
      continue;
    }
    if (child) {
      Open(*child, frame.Level);
    } else {
      Put(u"null", 4);
    }
  }
  return result_;
}

}  // namespace

std::int64_t TJsonValue::Write(TJsonWriter& sink, bool indent, bool escape, int level) const {
  TValueWriter writer(sink, indent, escape);
  return writer.Value(*this, level);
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
