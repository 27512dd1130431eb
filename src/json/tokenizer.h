// The tokenizer behind ParseWithOptions: its states, the record of one nesting level and the
// machine itself. The tokenizing states are implemented in parser.cpp, the path evaluation states
// in path_evaluation.cpp; this header is shared by those two files only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/parser.h"
#include "json/text_scan.h"
#include "json/value.h"
#include "json/writer.h"

namespace lumora::json {

// The states of the machine, in the order of their codes.
enum TState : std::uint8_t {
  sSkipSpace,
  sStart,
  sFinish,
  sNullWord,
  sCommentStart,
  sBlockComment,
  sLineComment,
  sBlockCommentEnd,
  sString,
  sStringEscape,
  sWord,
  sUnicodeEscape,
  sHexEscape,
  sBooleanWord,
  sNumber,
  sArray,
  sArrayAdd,
  sArraySeparator,
  sMemberStart,
  sQuotedName,
  sUnquotedName,
  sNameEnd,
  sMemberValue,
  sMemberAdd,
  sMemberSeparator,
  sPathProperty,
  sPathIndex,
  sPathCall,
  sIndexValue,
  sIndexStore,
  sCallArgument,
  sCallArgumentStore,
};

// The units that cannot be part of an unquoted word (a member name or a path step).
inline bool IsDelimiter(char16_t ch) {
  switch (ch) {
    case 0:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
    case u' ':
    case u'"':
    case u'(':
    case u')':
    case u',':
    case u'.':
    case u':':
    case u'[':
    case u']':
    case u'{':
    case u'}':
      return true;
    default:
      return false;
  }
}

// What the pending value of a level holds.
enum class TPending : std::uint8_t { None, Index, Arguments };

struct TJsonTokenerSrec {
  std::uint8_t State = sSkipSpace;
  std::uint8_t SavedState = sStart;
  TPending PendingKind = TPending::None;
  IJsonValue Pending;
  IJsonValue Current;
  IJsonValue Parent;
  IJsonValue Grandparent;
  std::u16string Name;
  // Where a container created for a missing path step goes in an array parent (-1: appended).
  std::int64_t AttachIndex = -1;

  void Reset() {
    State = sSkipSpace;
    SavedState = sStart;
    PendingKind = TPending::None;
    Pending = nullptr;
    Current = nullptr;
    Parent = nullptr;
    Grandparent = nullptr;
    Name.clear();
    AttachIndex = -1;
  }
};

// Members declared inline are defined in, and called from, one file only (parser.cpp or
// path_evaluation.cpp), so the compiler folds them into their callers as it would that file's own
// functions; the tokenizer's hot loop depends on it. PathWord, RequireContainer, PathCall and
// CallArgumentStore are the steps the tokenizer hands to path evaluation.
class TJsonTokenizer {
 public:
  TJsonTokenizer(std::u16string_view text, bool strict, TJsonValue* current, unsigned options,
                 const IJsonValue& valueToStore, TJsonType typeCode)
      : begin_(text.data()),
        end_(text.data() + text.size()),
        strict_(strict),
        root_(current),
        options_(options),
        valueToStore_(valueToStore),
        typeCode_(typeCode) {}

  inline void Run();
  inline IJsonValue Result();
  std::uint8_t Error() const { return error_; }
  std::int64_t Offset() const { return offset_; }
  bool TextRemains() const { return stop_ < end_ && *stop_ != 0; }
  bool PathApplied() const { return pathApplied_; }

 private:
  enum class TStep : std::uint8_t { Consume, Reprocess, Stop };

  [[gnu::always_inline]] inline TStep Dispatch(char16_t& ch, const char16_t*& p);
  inline void SkipWhiteSpace(char16_t& ch, const char16_t*& p) const;
  TStep Fail(std::uint8_t code) {
    error_ = code;
    return TStep::Stop;
  }
  char16_t At(const char16_t* p) const { return p < end_ ? *p : 0; }
  TJsonTokenerSrec& Level() { return levels_[depth_]; }
  // Enters a new level for a child value; the current level resumes in `resume` afterwards.
  inline TStep OpenChild(std::uint8_t resume);
  // Resumes in next after skipping white space; when ch cannot start white space or a comment,
  // the skipping step is left out.
  static void SkipThen(TJsonTokenerSrec& level, std::uint8_t next, char16_t ch) {
    level.SavedState = next;
    level.State = IsWhiteSpace(ch) || ch == u'/' ? std::uint8_t{sSkipSpace} : next;
  }
  // A value is complete; ch, which ended it, is read again.
  TStep EndValue(IJsonValue value, char16_t ch) {
    TJsonTokenerSrec& level = Level();
    level.Current = std::move(value);
    SkipThen(level, sFinish, ch);
    return TStep::Reprocess;
  }
  bool InsideArray() const { return depth_ > 0 && levels_[depth_ - 1].State == sArrayAdd; }
  bool InsideMemberValue() const { return depth_ > 0 && levels_[depth_ - 1].State == sMemberAdd; }

  inline TStep Start(char16_t& ch, const char16_t*& p);
  inline bool QuickLiteral(char16_t& ch, const char16_t*& p);
  inline TStep Finish();
  inline TStep LiteralWord(char16_t ch, const char16_t* text, int length, IJsonValue (*make)());
  inline TStep BooleanWord(char16_t ch);
  inline TStep PlainWord(char16_t& ch, const char16_t*& p);
  inline TStep String(char16_t& ch, const char16_t*& p);
  inline TStep Escape(char16_t ch);
  inline TStep HexEscape(char16_t ch, int digits);
  inline TStep Number(char16_t& ch, const char16_t*& p);
  inline IJsonValue NumberValue(std::u16string_view text) const;
  inline bool QuickNumber(char16_t& ch, const char16_t*& p);
  inline TStep Name(char16_t& ch, const char16_t*& p, bool quoted);

  // Path evaluation.
  TStep PathWord(char16_t ch);
  inline TStep ResolveName(char16_t ch);
  inline TStep ResolveInObject(char16_t ch);
  inline TStep ResolveIndexed(char16_t ch);
  inline TStep ResolveLast(char16_t ch);
  inline TStep ResolveMethod(char16_t ch);
  inline TStep ContinuePath(char16_t ch);
  inline TStep EndPath();
  TStep RequireContainer(TJsonType type, std::uint8_t errorCode);
  inline bool Attach(TJsonTokenerSrec& level, const IJsonValue& value);
  TStep PathCall(char16_t ch);
  TStep CallArgumentStore(char16_t ch);
  bool NoneOpen() const { return openIndexes_ == 0 && openArguments_ == 0; }
  bool Option(unsigned option) const { return (options_ & option) != 0; }

  const char16_t* begin_;
  const char16_t* end_;
  const char16_t* stop_ = nullptr;
  bool strict_;
  TJsonValue* root_;
  unsigned options_;
  const IJsonValue& valueToStore_;
  TJsonType typeCode_;

  TJsonWriterString buffer_;
  TJsonTokenerSrec levels_[kLevels];
  int depth_ = 0;
  bool isReal_ = false;
  int decimalCount_ = -1;
  int literalPosition_ = 0;
  std::int64_t offset_ = 0;
  std::uint8_t error_ = jpeNone;
  char16_t escapeAccumulator_ = 0;
  char16_t quote_ = 0;
  IJsonValue finishedChild_;
  int openIndexes_ = 0;
  int openArguments_ = 0;
  bool pathApplied_ = false;  // a path stored or removed a value
};

}  // namespace lumora::json
