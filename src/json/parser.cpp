/*
 * Runs the character-driven state machine of TJsonTokenizer over UTF-16 text. Run hands each code
 * unit to Dispatch, which switches on the current level's State and returns Consume to move on,
 * Reprocess to handle the same unit again in a new state, or Stop. Containers and path steps push
 * a level through OpenChild and pop it through Finish, which passes the built value to the
 * parent's resume state in finishedChild_. Scalars come either from the quick readers in one jump
 * or from the word, string, escape and number states, and all end through EndValue.
 * ParseWithOptions adds error and trailing-text reporting around a run, and ParseText tries
 * ReadQuickDocument before the machine.
 */
#include "json/parser.h"

#include <algorithm>
#include <string>

#include "json/array.h"
#include "json/member_table.h"
#include "json/number_text.h"
#include "json/quick_reader.h"
#include "json/tokenizer.h"

namespace lumora::json {
namespace {

// Reads the currency amount of a number text with decimalCount (0 to 4) decimals: the first "."
// is left out and the valid leading part of the digits is scaled to four decimals. Returns false
// when the amount does not fit in 64 bits.
bool ReadCurrency(std::u16string_view text, int decimalCount, std::int64_t& scaled) {
  // When the text fits, the digits without the dot are copied into this stack buffer; longer texts
  // use longDigits instead.
  char16_t digits[kNumberTextSize];
  std::u16string longDigits;
  std::u16string_view view;
  // Only the first '.' is found; npos matches no index, so a text without a dot is copied whole.
  std::size_t dot = text.find(u'.');
  if (text.size() <= kNumberTextSize) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (i != dot) digits[length++] = text[i];
    }
    view = std::u16string_view(digits, length);
  } else {
    longDigits.assign(text);
    if (dot != std::u16string_view::npos) longDigits.erase(dot, 1);
    view = longDigits;
  }
  bool overflowed = false;
  std::int64_t value = LeadingInteger(view, &overflowed);
  if (overflowed) return false;
  std::int64_t factor = 1;
  // factor is 10 to the power (4 - decimalCount): for "12.5" with one decimal, view "125" times
  // 1000 gives 125000, the amount at four decimals.
  for (int i = decimalCount; i < 4; ++i) factor *= 10;
  // __builtin_mul_overflow reports whether the product wrapped, so true here means scaled holds
  // the exact product.
  return !__builtin_mul_overflow(value, factor, &scaled);
}

// Argument-free makers, so BooleanWord can pass them as LiteralWord's make function pointer.
IJsonValue NewTrue() {
  return NewJsonBoolean(true);
}
IJsonValue NewFalse() {
  return NewJsonBoolean(false);
}

}  // namespace

// Dispatch may handle one unit several times (Reprocess) while it changes state, and may itself
// move p over a whole run of units.
void TJsonTokenizer::Run() {
  const char16_t* p = begin_;
  for (;;) {
    char16_t ch = At(p);
    TStep step;
    do {
      step = Dispatch(ch, p);
    } while (step == TStep::Reprocess);
    // offset_ and stop_ record where the last step ended, so an error reports the unit being read
    // when it arose.
    offset_ = p - begin_;
    stop_ = p;
    // Finish returns Stop at depth 0 once the top value is complete; stop_ then marks where any
    // following text begins.
    if (step == TStep::Stop) return;
    // A 0 unit means the text ran out; stop_ moves to end_ so the whole text counts as read.
    if (ch == 0) {
      stop_ = end_;
      // An open container below the current level also leaves the value incomplete.
      bool finished = Level().State == sFinish || Level().SavedState == sFinish;
      // The value counts as complete when its level reached sFinish directly or holds it as the
      // state to resume after white space or a comment, so a comment after a complete value does
      // not make it incomplete.
      if (!finished || depth_ > 0) error_ = jpeUnexpectedEnd;
      return;
    }
    ++p;
  }
}

// Any error gives nothing; otherwise the top level's value, which for a path is the value found,
// stored or created.
IJsonValue TJsonTokenizer::Result() {
  if (error_ != jpeNone) return {};
  IJsonValue result = levels_[0].Current;
  // With jpoCallMethod, a path that ends on a method value calls it with the top level's Parent as
  // holder and valueToStore_ as parameters, and the output replaces the result.
  if (Option(jpoCallMethod) && result && result->Type() == jtMethod && result->Method()) {
    IJsonValue output;
    IJsonValue method = result;
    method->CallMethod(levels_[0].Parent, valueToStore_, output);
    result = std::move(output);
  }
  return result;
}

// Helpers that scan runs update p and ch themselves, so the unit a state returns with may lie past
// the one it was given.
TJsonTokenizer::TStep TJsonTokenizer::Dispatch(char16_t& ch, const char16_t*& p) {
  TJsonTokenerSrec& level = Level();
  switch (level.State) {
    // After the white space, either a comment starts or control returns to SavedState with the
    // first other unit; ended comments come back here, so several comments in a row are skipped.
    case sSkipSpace:
      if (IsWhiteSpace(ch)) SkipWhiteSpace(ch, p);
      if (ch == u'/') {
        buffer_.Reset();
        buffer_.AppendChar(ch);
        level.State = sCommentStart;
        return TStep::Consume;
      }
      level.State = level.SavedState;
      return TStep::Reprocess;

    case sStart:
      return Start(ch, p);
    case sFinish:
      return Finish();
    case sNullWord:
      return LiteralWord(ch, u"null", 4, NewJsonNull);
    case sBooleanWord:
      return BooleanWord(ch);

    case sCommentStart:
      // After '/' only '*' (block) or '/' (line) may follow.
      if (ch != u'*' && ch != u'/') return Fail(jpeBadComment);
      buffer_.AppendChar(ch);
      level.State = ch == u'*' ? sBlockComment : sLineComment;
      return TStep::Consume;
    case sBlockComment:
      buffer_.AppendChar(ch);
      if (ch == u'*') level.State = sBlockCommentEnd;
      return TStep::Consume;
    case sLineComment:
      // A line comment ends only at LF (10); a CR before it is kept in the buffer.
      if (ch == 10) {
        level.State = sSkipSpace;
      } else {
        buffer_.AppendChar(ch);
      }
      return TStep::Consume;
    case sBlockCommentEnd:
      buffer_.AppendChar(ch);
      // Further asterisks keep the comment ready to close, so "**/" ends it as well.
      if (ch == u'/') {
        level.State = sSkipSpace;
      } else if (ch != u'*') {
        level.State = sBlockComment;
      }
      return TStep::Consume;

    case sString:
      return String(ch, p);
    case sStringEscape:
      return Escape(ch);
    case sUnicodeEscape:
      return HexEscape(ch, 4);
    case sHexEscape:
      return HexEscape(ch, 2);
    case sWord:
      // At the top of a path (root_ set) a word is a member name; otherwise unquoted text becomes
      // a string value.
      return root_ ? PathWord(ch) : PlainWord(ch, p);
    case sNumber:
      return Number(ch, p);

    // sArray is entered after '[' and after each ',': a ']' here closes the array, so both "[]"
    // and "[1,]" are accepted; any other unit opens a child level for the next element.
    case sArray:
      if (ch == u']') {
        level.SavedState = sFinish;
        level.State = sSkipSpace;
        return TStep::Consume;
      }
      return OpenChild(sArrayAdd);
    case sArrayAdd:
      // finishedChild_ is the value Finish took from the child level just popped.
      level.Current->ArrayPtr()->Append(std::move(finishedChild_));
      SkipThen(level, sArraySeparator, ch);
      // Reprocess lets the separator state see the unit that ended the element.
      return TStep::Reprocess;
    case sArraySeparator:
      if (ch == u']') {
        level.SavedState = sFinish;
      } else if (ch == u',') {
        level.SavedState = sArray;
      } else {
        return Fail(jpeArraySeparator);
      }
      level.State = sSkipSpace;
      return TStep::Consume;

    // Entered after '{' and after each ',', so "{}" and a comma just before '}' are both accepted.
    case sMemberStart:
      if (ch == u'}') {
        level.SavedState = sFinish;
        level.State = sSkipSpace;
        return TStep::Consume;
      }
      if (ch == u'"' || ch == u'\'') {
        quote_ = ch;
        buffer_.Reset();
        level.State = sQuotedName;
        return TStep::Consume;
      }
      // A delimiter below 256 cannot start an unquoted name, and strict mode rejects every
      // unquoted name below 256; a unit of 256 or above may start one even in strict mode.
      if (ch < 256 && (strict_ || IsDelimiter(ch))) return Fail(jpeMemberNameStart);
      buffer_.Reset();
      level.State = sUnquotedName;
      // Reprocess lets Name read this first unit as part of its run.
      return TStep::Reprocess;
    case sQuotedName:
      return Name(ch, p, true);
    case sUnquotedName:
      return Name(ch, p, false);
    case sNameEnd:
      if (ch != u':') return Fail(jpeColonExpected);
      level.SavedState = sMemberValue;
      level.State = sSkipSpace;
      return TStep::Consume;
    case sMemberValue:
      return OpenChild(sMemberAdd);
    case sMemberAdd:
      // The name stayed on this level while the child level parsed the value.
      level.Current->MembersPtr()->PutMember(level.Name, std::move(finishedChild_));
      level.Name.clear();
      SkipThen(level, sMemberSeparator, ch);
      return TStep::Reprocess;
    case sMemberSeparator:
      if (ch == u'}') {
        level.SavedState = sFinish;
      } else if (ch == u',') {
        level.SavedState = sMemberStart;
      } else {
        return Fail(jpeObjectSeparator);
      }
      level.State = sSkipSpace;
      return TStep::Consume;

    case sPathProperty:
      return RequireContainer(jtObject, jpePathNotObject);
    case sPathIndex:
      return RequireContainer(jtArray, jpePathNotArray);
    case sPathCall:
      return PathCall(ch);
    // Entered after '['; an immediate ']' returns to sWord with no index pending, which
    // ResolveName treats as the array's last item.
    case sIndexValue:
      if (ch == u']') {
        level.State = sWord;
        return TStep::Consume;
      }
      // openIndexes_ and openArguments_ count index and argument values still being parsed; each
      // is decremented again when its value is stored.
      ++openIndexes_;
      return OpenChild(sIndexStore);
    case sIndexStore:
      --openIndexes_;
      level.Pending = std::move(finishedChild_);
      level.PendingKind = TPending::Index;
      buffer_.Reset();
      level.SavedState = sWord;
      level.State = sSkipSpace;
      // The state changes above are already made; a unit other than ']' after the index still
      // fails the parse.
      if (ch != u']') return Fail(jpePathNotArray);
      return TStep::Consume;
    case sCallArgument:
      ++openArguments_;
      return OpenChild(sCallArgumentStore);
    case sCallArgumentStore:
      return CallArgumentStore(ch);
  }
  return Fail(jpeUnexpectedEnd);  // not reached: every state is handled above
}

// ch is refreshed from the new position so the caller sees the first unit after the white space.
void TJsonTokenizer::SkipWhiteSpace(char16_t& ch, const char16_t*& p) const {
  p = SkipWhiteSpaceRun(p, end_);
  ch = At(p);
}

// The current level keeps resume as the state to continue in once the child finishes; refusing
// past kDeepestParent bounds the fixed level stack.
TJsonTokenizer::TStep TJsonTokenizer::OpenChild(std::uint8_t resume) {
  if (depth_ > kDeepestParent) return Fail(jpeNestingTooDeep);
  Level().State = resume;
  ++depth_;
  Level().Reset();
  // Reprocess gives the unit that starts the child value to the new level.
  return TStep::Reprocess;
}

TJsonTokenizer::TStep TJsonTokenizer::Start(char16_t& ch, const char16_t*& p) {
  TJsonTokenerSrec& level = Level();
  if (ch == u'"' || ch == u'\'') {
    level.State = sString;
    buffer_.Reset();
    quote_ = ch;
    return TStep::Consume;
  }
  // When the root is an object, a digit at the top is a member name, not a number; '-' still
  // starts a number.
  bool rootIsObject = depth_ == 0 && root_ && root_->Type() == jtObject;
  if (ch == u'-' || (IsDigit(ch) && !rootIsObject)) {
    level.State = sNumber;
    buffer_.Reset();
    isReal_ = false;
    // decimalCount_ -1 means no currency decimals yet; Number sets it to 0 at a '.'.
    decimalCount_ = -1;
    return TStep::Reprocess;
  }
  switch (ch) {
    case u't':
    case u'f':
    case u'T':
    case u'F':
      // QuickLiteral has already ended the value; Reprocess hands the unit after the word to the
      // next state.
      if (QuickLiteral(ch, p)) return TStep::Reprocess;
      // Otherwise the word is matched unit by unit; a capital 'T', 'F' or 'N' never matches and
      // turns into a word.
      level.State = sBooleanWord;
      buffer_.Reset();
      literalPosition_ = 0;
      return TStep::Reprocess;
    case u'n':
    case u'N':
      if (QuickLiteral(ch, p)) return TStep::Reprocess;
      level.State = sNullWord;
      buffer_.Reset();
      literalPosition_ = 0;
      return TStep::Reprocess;
    case u'[':
      level.Current = NewJsonValue(jtArray);
      level.SavedState = sArray;
      level.State = sSkipSpace;
      return TStep::Consume;
    case u'{':
      level.Current = NewJsonValue(jtObject);
      level.SavedState = sMemberStart;
      level.State = sSkipSpace;
      return TStep::Consume;
    // Outside a method root the '(' is passed over and Start sees the next unit.
    case u'(':
      // A path that opens with an argument list calls the method value it is evaluated on.
      if (depth_ == 0 && root_ && root_->Type() == jtMethod) {
        level.Current = IJsonValue(root_);
        level.State = sPathCall;
      }
      return TStep::Consume;
    default:
      break;
  }
  // Any other unit starts a word; only a digit reaching here (object root at depth 0) first makes
  // the root the current value.
  if (IsDigit(ch)) level.Current = IJsonValue(root_);  // a member name at the top of a path
  level.State = sWord;
  buffer_.Reset();
  return TStep::Reprocess;
}

// The common case of the literal words, read at once. Anything else takes the
// character-by-character states.
bool TJsonTokenizer::QuickLiteral(char16_t& ch, const char16_t*& p) {
  // ReadQuickLiteral gives the position after the word, or null when the word is incomplete there
  // or runs on into a path unit or a unit of 256 or above.
  IJsonValue value;
  const char16_t* end = ReadQuickLiteral(p, end_, value);
  if (!end) return false;
  p = end;
  ch = At(end);
  // p now points past the word, so the caller's Reprocess sees the unit after it.
  EndValue(std::move(value), ch);
  return true;
}

// Below depth 0 the finished value moves to finishedChild_, the level is reset and popped, and the
// parent's resume state (sArrayAdd, sMemberAdd and the like) reprocesses the same unit.
TJsonTokenizer::TStep TJsonTokenizer::Finish() {
  if (depth_ == 0) return TStep::Stop;
  finishedChild_ = std::move(Level().Current);
  Level().Reset();
  --depth_;
  return TStep::Reprocess;
}

// Matches the literal text one character at a time; a mismatch turns the token into a word.
TJsonTokenizer::TStep TJsonTokenizer::LiteralWord(char16_t ch, const char16_t* text, int length,
                                                  IJsonValue (*make)()) {
  buffer_.AppendChar(ch);
  int compared = std::min(literalPosition_ + 1, length);
  if (std::u16string_view(buffer_.Data(), compared) != std::u16string_view(text, compared)) {
    buffer_.SetLength(buffer_.Length() - 1);
    Level().State = sWord;
    return TStep::Reprocess;
  }
  if (literalPosition_ < length) {
    ++literalPosition_;
    return TStep::Consume;
  }
  // A unit that could continue a word keeps the token as a word, with the unit kept in buffer_.
  if (IsPathChar(ch) || ch >= 256) {
    Level().State = sWord;
    return TStep::Consume;
  }
  return EndValue(make(), ch);
}

TJsonTokenizer::TStep TJsonTokenizer::BooleanWord(char16_t ch) {
  // buffer_ is empty on the first call, so ch decides: 'f' picks "false", any other unit
  // (including 'F') "true".
  char16_t first = buffer_.Length() > 0 ? buffer_.Data()[0] : ch;
  if (first == u'f') return LiteralWord(ch, u"false", 5, NewFalse);
  return LiteralWord(ch, u"true", 4, NewTrue);
}

TJsonTokenizer::TStep TJsonTokenizer::PlainWord(char16_t& ch, const char16_t*& p) {
  // The word ends at NUL, and inside an array also at "," and "]", inside a member value at ","
  // and "}".
  char16_t separator = 0;
  char16_t closer = 0;
  if (InsideArray()) {
    separator = u',';
    closer = u']';
  } else if (InsideMemberValue()) {
    separator = u',';
    closer = u'}';
  }
  const char16_t* run = p;
  // Scans in one jump to a backslash, a NUL, or the container's separator or closer; at the top
  // level both are 0, so the word runs to the end of the text.
  p = FindAnyOf(p, end_, u'\\', 0, separator, closer);
  if (p != run) {
    buffer_.Append(run, p - run);
    ch = At(p);
  }
  // The escape resumes sWord through SavedState, and the word goes on after it.
  if (ch == u'\\') {
    Level().SavedState = sWord;
    Level().State = sStringEscape;
    return TStep::Consume;
  }
  // In strict mode reaching the end of unquoted text is an error.
  if (strict_) return Fail(jpeBadEscapeOrWord);
  std::int64_t length = buffer_.Length();
  // Only trailing blanks, CR and LF are trimmed, so "[abc  ]" gives "abc" while tabs are kept.
  while (length > 0) {
    char16_t last = buffer_.Data()[length - 1];
    if (last != u' ' && last != 13 && last != 10) break;
    --length;
  }
  buffer_.SetLength(length);
  return EndValue(NewJsonString(buffer_.View()), ch);
}

TJsonTokenizer::TStep TJsonTokenizer::String(char16_t& ch, const char16_t*& p) {
  const char16_t* run = p;
  // An unescaped string is viewed straight from the text; once an escape has put units in buffer_,
  // the rest is appended there.
  p = FindAnyOf(p, end_, quote_, u'\\', 0, 0);
  ch = At(p);
  if (ch == quote_) {
    std::u16string_view text(run, static_cast<std::size_t>(p - run));
    if (buffer_.Length() != 0) {
      buffer_.Append(run, p - run);
      text = buffer_.View();
    }
    TJsonTokenerSrec& level = Level();
    level.Current = NewJsonString(text);
    // The string ends its level through sFinish after any white space.
    level.SavedState = sFinish;
    level.State = sSkipSpace;
    return TStep::Consume;
  }
  buffer_.Append(run, p - run);
  if (ch == u'\\') {
    Level().SavedState = sString;
    Level().State = sStringEscape;
    return TStep::Consume;
  }
  buffer_.AppendChar(ch);  // the end of the text: consumed, and reported as incomplete
  return TStep::Consume;
}

TJsonTokenizer::TStep TJsonTokenizer::Escape(char16_t ch) {
  TJsonTokenerSrec& level = Level();
  // Only b, t, n, f and r map to control codes; any other unit, such as a quote, a backslash or
  // '/', is kept as itself.
  switch (ch) {
    case u'b':
      buffer_.AppendChar(8);
      break;
    case u't':
      buffer_.AppendChar(9);
      break;
    case u'n':
      buffer_.AppendChar(10);
      break;
    case u'f':
      buffer_.AppendChar(12);
      break;
    case u'r':
      buffer_.AppendChar(13);
      break;
    case u'u':
    case u'x':
      // literalPosition_ is reused as the count of hex digits read.
      escapeAccumulator_ = 0;
      literalPosition_ = 0;
      level.State = ch == u'u' ? sUnicodeEscape : sHexEscape;
      return TStep::Consume;
    default:
      buffer_.AppendChar(ch);
      break;
  }
  level.State = level.SavedState;
  return TStep::Consume;
}

TJsonTokenizer::TStep TJsonTokenizer::HexEscape(char16_t ch, int digits) {
  int value = HexDigitValue(ch);
  if (value < 0) return Fail(jpeBadEscapeOrWord);
  // Digits are placed from the most significant: for "\x2A", 2 is shifted 4 bits to give 0x20,
  // then A adds 0x0A, giving 0x2A.
  escapeAccumulator_ =
      static_cast<char16_t>(escapeAccumulator_ + (value << ((digits - 1 - literalPosition_) * 4)));
  if (++literalPosition_ == digits) {
    buffer_.AppendChar(escapeAccumulator_);
    Level().State = Level().SavedState;
  }
  return TStep::Consume;
}

bool TJsonTokenizer::QuickNumber(char16_t& ch, const char16_t*& p) {
  IJsonValue value;
  const char16_t* end = ReadQuickNumber(p, end_, value);
  if (!end) return false;
  p = end;
  ch = At(end);
  EndValue(std::move(value), ch);
  return true;
}

TJsonTokenizer::TStep TJsonTokenizer::Number(char16_t& ch, const char16_t*& p) {
  // The quick reader takes the common forms; when it gives up, the general scan below runs.
  if (QuickNumber(ch, p)) return TStep::Reprocess;
  const char16_t* start = p;  // the whole number is read in this one step
  const char16_t* q = p;
  char16_t c = ch;
  bool isReal = isReal_;
  int decimalCount = decimalCount_;
  for (;; c = At(++q)) {
    if (IsDigit(c)) {
      // Counts digits after '.', dropping to -1 (no currency) past four or after an exponent:
      // "1.25" ends with 2, "1.23456" with -1.
      if (isReal && decimalCount >= 0 && ++decimalCount > 4) decimalCount = -1;
    } else if (c == u'.') {
      isReal = true;
      decimalCount = 0;
    } else if (c == u'e' || c == u'E') {
      isReal = true;
      decimalCount = -1;
    } else if (c != u'+' && c != u'-') {
      break;
    }
  }
  p = q;
  ch = c;
  // The flags go back to the members because NumberValue reads them from there.
  isReal_ = isReal;
  decimalCount_ = decimalCount;
  return EndValue(NumberValue(std::u16string_view(start, q - start)), c);
}

IJsonValue TJsonTokenizer::NumberValue(std::u16string_view text) const {
  if (!isReal_) {
    // Up to 18 digits cannot overflow: the usual integer needs no range checks.
    std::size_t digits = !text.empty() && text[0] == u'-' ? 1 : 0;
    // For "-123" three digits follow the sign and the loop converts them; a non-digit stops it
    // early and the general path below takes over.
    if (text.size() - digits <= 18 && text.size() > digits) {
      std::int64_t value = 0;
      std::size_t i = digits;
      while (i < text.size() && IsDigit(text[i])) value = value * 10 + (text[i++] - u'0');
      if (i == text.size()) return NewJsonInteger(digits ? -value : value);
    }
    bool overflowed = false;
    std::int64_t value = LeadingInteger(text, &overflowed);
    // Digits beyond the 64-bit range are kept as a real number rather than cut short.
    if (overflowed) return NewJsonDouble(NumberTextToDouble(text));
    return NewJsonInteger(value);
  }
  std::int64_t scaled = 0;
  // A real with at most four decimals and no exponent becomes currency when it fits: "2.50" gives
  // view "250" times 100, scaled 25000.
  if (decimalCount_ >= 0 && ReadCurrency(text, decimalCount_, scaled)) {
    return NewJsonCurrency(TCurrency::FromScaled(scaled));
  }
  return NewJsonDouble(NumberTextToDouble(text));
}

TJsonTokenizer::TStep TJsonTokenizer::Name(char16_t& ch, const char16_t*& p, bool quoted) {
  const char16_t* run = p;
  // A quoted name runs to its closing quote; an unquoted one runs to ':' or NUL, so it can hold
  // spaces and ends with any before the colon.
  p = FindAnyOf(p, end_, quoted ? quote_ : u':', u'\\', 0, 0);
  ch = At(p);
  TJsonTokenerSrec& level = Level();
  bool ends = quoted ? ch == quote_ : (ch == 0 || ch == u':');
  if (ends && buffer_.Length() == 0) {
    level.Name.assign(run, p);  // no escapes: straight from the text
  } else {
    buffer_.Append(run, p - run);
    if (ch == u'\\') {
      level.SavedState = level.State;
      level.State = sStringEscape;
      return TStep::Consume;
    }
    if (!ends) {
      buffer_.AppendChar(ch);  // the end of the text inside a quoted name
      return TStep::Consume;
    }
    level.Name.assign(buffer_.View());
  }
  level.SavedState = sNameEnd;
  level.State = sSkipSpace;
  // A quoted name consumes its closing quote; an unquoted one reprocesses the ':' so sNameEnd sees
  // it after white space.
  return quoted ? TStep::Consume : TStep::Reprocess;
}

IJsonValue ParseWithOptions(std::u16string_view text, bool strict, bool partial,
                            TJsonValue* current, unsigned options, const IJsonValue& valueToStore,
                            TJsonType typeCode, TJsonParseError* error) {
  TJsonTokenizer tokenizer(text, strict, current, options, valueToStore, typeCode);
  tokenizer.Run();
  IJsonValue result = tokenizer.Result();
  // Trailing text counts only after a successful parse with partial off; then the error record
  // notes it and nothing is returned, even though Result gave a value.
  bool trailing = tokenizer.Error() == jpeNone && !partial && tokenizer.TextRemains();
  if (error) {
    error->Code = tokenizer.Error();
    error->Offset = tokenizer.Offset();
    error->TrailingText = trailing;
    error->PathApplied = tokenizer.PathApplied();
  }
  if (trailing) return {};
  return result;
}

IJsonValue ParseWithOptions(std::u16string_view text, const ParseSettings& settings) {
  return ParseWithOptions(text, settings.strict, settings.partial, settings.current,
                          settings.options, settings.valueToStore, settings.typeCode,
                          settings.error);
}

IJsonValue ParseText(std::u16string_view text) {
  IJsonValue value;
  // The quick reader takes plain documents in one pass; anything it rejects, such as comments or
  // unquoted text, is parsed again by the machine with default settings.
  if (ReadQuickDocument(text, value)) return value;
  return ParseWithOptions(text, ParseSettings{});
}

}  // namespace lumora::json
