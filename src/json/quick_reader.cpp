#include "json/quick_reader.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "json/array.h"
#include "json/member_table.h"
#include "json/number_text.h"
#include "json/text_scan.h"
#include "json/tree_walk.h"

namespace lumora::json {

const char16_t* ReadQuickNumber(const char16_t* p, const char16_t* end, IJsonValue& value) {
  auto at = [end](const char16_t* q) -> char16_t { return q < end ? *q : 0; };
  const char16_t* q = p;
  bool negative = at(q) == u'-';
  if (negative) ++q;
  std::uint64_t mantissa = 0;
  int digits = 0;
  // Reads a run of digits into mantissa; false beyond 19 digits in all.
  auto run = [&]() {
    for (;;) {
      int count = LeadingDigits(q, end);
      if (digits + count > 19) return false;
      mantissa = AppendDigits(mantissa, q, count);
      q += count;
      digits += count;
      if (count < 8) return true;
    }
  };
  if (!run() || digits == 0) return nullptr;
  int decimals = -1;
  if (at(q) == u'.') {
    ++q;
    int before = digits;
    if (!run()) return nullptr;
    decimals = digits - before;
  }
  bool hasExponent = at(q) == u'e' || at(q) == u'E';
  int exponent = 0;
  if (hasExponent) {
    ++q;
    bool negativeExponent = at(q) == u'-';
    if (at(q) == u'-' || at(q) == u'+') ++q;
    const char16_t* exponentStart = q;
    for (; IsDigit(at(q)) && q - exponentStart < 3; ++q) exponent = exponent * 10 + (*q - u'0');
    if (q == exponentStart) return nullptr;
    if (negativeExponent) exponent = -exponent;
  }
  char16_t next = at(q);
  if (IsDigit(next) || next == u'.' || next == u'e' || next == u'E' || next == u'+' ||
      next == u'-') {
    return nullptr;
  }
  if (decimals < 0 && !hasExponent) {
    if (digits > 18) return nullptr;
    auto integer = static_cast<std::int64_t>(mantissa);
    value = NewJsonInteger(negative ? -integer : integer);
  } else if (!hasExponent && decimals <= 4) {
    std::int64_t scaled = 0;
    std::int64_t factor = 1;
    for (int i = decimals; i < 4; ++i) factor *= 10;
    if (mantissa > static_cast<std::uint64_t>(INT64_MAX) ||
        __builtin_mul_overflow(static_cast<std::int64_t>(mantissa), factor, &scaled)) {
      return nullptr;
    }
    value = NewJsonCurrency(TCurrency::FromScaled(negative ? -scaled : scaled));
  } else {
    double real = 0;
    if (!ScaledToDouble(negative, mantissa, exponent - std::max(decimals, 0), real)) {
      return nullptr;
    }
    value = NewJsonDouble(real);
  }
  return q;
}

const char16_t* ReadQuickLiteral(const char16_t* p, const char16_t* end, IJsonValue& value) {
  std::u16string_view word = *p == u'n' ? u"null" : *p == u't' ? u"true" : u"false";
  if (end - p < static_cast<std::ptrdiff_t>(word.size()) ||
      std::u16string_view(p, word.size()) != word) {
    return nullptr;
  }
  const char16_t* after = p + word.size();
  char16_t next = after < end ? *after : 0;
  if (next >= 256 || IsPathChar(next)) return nullptr;
  value = word[0] == u'n' ? NewJsonNull() : NewJsonBoolean(word[0] == u't');
  return after;
}

namespace {

constexpr std::size_t kScratchStart = 1024;

class TQuickReader {
 public:
  explicit TQuickReader(std::u16string_view text)
      : position_(text.data()), end_(text.data() + text.size()) {}

  bool Read(IJsonValue& root);

 private:
  struct TOpen {
    TJsonValue* Container;
    bool IsObject;
  };

  char16_t At(const char16_t* p) const { return p < end_ ? *p : 0; }
  // Passes over white space; false at a comment, which is left to the machine.
  bool SkipSpace() {
    char16_t ch = At(position_);
    if (ch > u' ') return ch != u'/';              // the usual case: no white space at all
    if (ch == u' ' && At(position_ + 1) > u' ') {  // and the next: one blank, as after a colon
      ++position_;
      return At(position_) != u'/';
    }
    return SkipWhiteSpace();
  }
  bool SkipWhiteSpace();
  bool Value(IJsonValue& value);
  // Reads a quoted text whose opening quote is at the current position. The text is viewed
  // where it stands, or, when it has escapes, in scratch, put together there; either way it
  // stays valid until scratch is used again.
  bool Quoted(std::u16string& scratch, std::u16string_view& text);
  bool Escape(const char16_t*& p, std::u16string& text) const;
  // Reads "name" and the colon after it, up to the member's value.
  bool MemberName(std::u16string_view& name);
  // Stores value in the innermost open container (under name in an object).
  void Attach(IJsonValue value, std::u16string_view name);

  const char16_t* position_;
  const char16_t* end_;
  TOpen open_[kDeepestParent + 2];  // a container at the deepest level opens, empty
  int openCount_ = 0;
  // Texts with escapes, while they are read: a member's name stays in its own until the
  // member's value (which may be a text too) is stored.
  std::u16string nameScratch_;
  std::u16string valueScratch_;
};

bool TQuickReader::SkipWhiteSpace() {
  position_ = SkipWhiteSpaceRun(position_, end_);
  return At(position_) != u'/';
}

bool TQuickReader::Escape(const char16_t*& p, std::u16string& text) const {
  char16_t ch = At(p + 1);
  p += 2;
  switch (ch) {
    case 0:
      return false;
    case u'b':
      text.push_back(8);
      return true;
    case u't':
      text.push_back(9);
      return true;
    case u'n':
      text.push_back(10);
      return true;
    case u'f':
      text.push_back(12);
      return true;
    case u'r':
      text.push_back(13);
      return true;
    case u'u':
    case u'x': {
      int digits = ch == u'u' ? 4 : 2;
      char16_t unit = 0;
      for (int i = 0; i < digits; ++i) {
        int digit = HexDigitValue(At(p));
        if (digit < 0) return false;
        unit = static_cast<char16_t>(unit * 16 + digit);
        ++p;
      }
      text.push_back(unit);
      return true;
    }
    default:
      text.push_back(ch);
      return true;
  }
}

bool TQuickReader::Quoted(std::u16string& scratch, std::u16string_view& text) {
  char16_t quote = *position_;
  const char16_t* run = position_ + 1;
  const char16_t* p = FindAnyOf(run, end_, quote, u'\\', 0, 0);
  if (At(p) == quote) {
    text = std::u16string_view(run, static_cast<std::size_t>(p - run));
    position_ = p + 1;
    return true;
  }
  // Escapes: the text is put together in scratch, kept from one text to the next. The scratch
  // starts at a size most texts fit in, so it is not grown through a run of small blocks that
  // the allocator would keep cached.
  if (scratch.capacity() < kScratchStart) scratch.reserve(kScratchStart);
  scratch.assign(run, p);
  for (;;) {
    if (At(p) != u'\\' || !Escape(p, scratch)) return false;
    run = p;
    p = FindAnyOf(run, end_, quote, u'\\', 0, 0);
    scratch.append(run, p);
    if (At(p) == quote) {
      text = scratch;
      position_ = p + 1;
      return true;
    }
  }
}

bool TQuickReader::MemberName(std::u16string_view& name) {
  char16_t ch = At(position_);
  if ((ch != u'"' && ch != u'\'') || !Quoted(nameScratch_, name) || !SkipSpace()) return false;
  if (At(position_) != u':') return false;
  ++position_;
  return SkipSpace();
}

void TQuickReader::Attach(IJsonValue value, std::u16string_view name) {
  TOpen& open = open_[openCount_ - 1];
  if (open.IsObject) {
    open.Container->MembersPtr()->PutMember(name, std::move(value));
  } else {
    open.Container->ArrayPtr()->Append(std::move(value));
  }
}

// A scalar value at the current position, or a new empty container.
bool TQuickReader::Value(IJsonValue& value) {
  char16_t ch = At(position_);
  switch (ch) {
    case u'"':
    case u'\'': {
      std::u16string_view text;
      if (!Quoted(valueScratch_, text)) return false;
      value = NewJsonString(text);
      return true;
    }
    case u'[':
    case u'{':
      value = NewJsonValue(ch == u'[' ? jtArray : jtObject);
      ++position_;
      return true;
    case u't':
    case u'f':
    case u'n': {
      const char16_t* end = ReadQuickLiteral(position_, end_, value);
      if (!end) return false;
      position_ = end;
      return true;
    }
    default:
      if (ch != u'-' && !IsDigit(ch)) return false;
      const char16_t* end = ReadQuickNumber(position_, end_, value);
      if (!end) return false;
      position_ = end;
      return true;
  }
}

bool TQuickReader::Read(IJsonValue& root) {
  if (!SkipSpace() || !Value(root)) return false;
  std::u16string_view name;
  TJsonValue* value = root.Get();
  for (;;) {
    // A container just read opens; then containers that end here close, until one goes on.
    bool first = IsContainer(value);
    if (first) open_[openCount_++] = {value, value->Type() == jtObject};
    for (;;) {
      if (openCount_ == 0) return SkipSpace();
      if (!SkipSpace()) return false;
      char16_t closer = open_[openCount_ - 1].IsObject ? u'}' : u']';
      char16_t ch = At(position_);
      if (!first) {
        // After a value: a comma (a closer may follow it), or the closer.
        if (ch == u',') {
          ++position_;
          if (!SkipSpace()) return false;
          ch = At(position_);
        } else if (ch != closer) {
          return false;
        }
      }
      if (ch != closer) break;
      ++position_;
      --openCount_;
      first = false;
    }
    if (openCount_ - 1 > kDeepestParent) return false;
    if (open_[openCount_ - 1].IsObject && !MemberName(name)) return false;
    IJsonValue child;
    if (!Value(child)) return false;
    value = child.Get();
    Attach(std::move(child), name);
  }
}

}  // namespace

bool ReadQuickDocument(std::u16string_view text, IJsonValue& value) {
  TQuickReader reader(text);
  if (reader.Read(value)) return true;
  value = nullptr;
  return false;
}

}  // namespace lumora::json
