// The JSON parser: a one-pass state machine over UTF-16 text with a fixed stack of 32 levels.
//
// It is tolerant by default: comments, single-quoted strings, unquoted member names, unquoted
// text as string values, trailing commas and \x hexadecimal escapes are accepted, and it stops
// after the first complete value. Given a current value, the same machine evaluates the text as a
// path against it (TJsonValue::Find and the other path operations use this).
//
// The parser never raises an error: a failure leaves an error code and gives no value.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/value.h"

namespace lumora::json {

// The error codes the parser produces.
enum TJsonParseErrorCode : std::uint8_t {
  jpeNone = 0,
  jpeNestingTooDeep = 2,
  jpeUnexpectedEnd = 3,
  jpeArraySeparator = 8,    // "," or "]" expected
  jpeMemberNameStart = 9,   // bad member name start (or unquoted name in strict mode)
  jpeColonExpected = 10,    // ":" expected after a member name
  jpeObjectSeparator = 11,  // "," or "}" expected
  jpeBadEscapeOrWord = 12,  // bad escape digit, or unquoted text in strict mode
  jpeBadComment = 13,       // "/" not followed by "*" or "/"
  jpePathNotObject = 14,
  jpePathNotArray = 15,   // or "]" expected after an index
  jpePathNotMethod = 16,  // or a bad argument list
  jpePathBadIndex = 17,   // index is not a non-negative integer
};

struct TJsonParseError {
  std::uint8_t Code = jpeNone;
  // Index of the UTF-16 code unit being read when the error arose (or where reading stopped).
  std::int64_t Offset = 0;
  // Set when partial parsing was off and text followed the value.
  bool TrailingText = false;
  // Set when the text was evaluated as a path that stored or removed a value (text that reads
  // as a literal value does neither).
  bool PathApplied = false;

  bool Succeeded() const noexcept { return Code == jpeNone && !TrailingText; }
};

// Parses text (up to its first NUL) in tolerant mode, accepting any text after the first
// complete value. Nothing when the text is rejected. This is the entry for reading documents:
// an empty or non-JSON text gives a string value holding the (trimmed) text.
IJsonValue ParseText(std::u16string_view text);

// The general entry.
//   strict:  unquoted text and unquoted member names are errors
//   partial: when false, the text after the value must be empty, else the result is nothing
//   current: when given, text is a path evaluated against it
//   options: TJsonParseOption bits (create path, store value, remove, call method)
//   valueToStore: stored by jpoStoreValue; the parameters for jpoCallMethod
//   typeCode: the type of members jpoCreatePath creates
IJsonValue ParseWithOptions(std::u16string_view text, bool strict, bool partial,
                            TJsonValue* current, unsigned options, const IJsonValue& valueToStore,
                            TJsonType typeCode, TJsonParseError* error = nullptr);

// The arguments of ParseWithOptions by name, for calls that set only some of them:
//   ParseWithOptions(path, {.current = this, .options = jpoCreatePath, .typeCode = type})
struct ParseSettings {
  bool strict = false;
  bool partial = true;
  TJsonValue* current = nullptr;
  unsigned options = 0;
  IJsonValue valueToStore;
  TJsonType typeCode = jtNull;
  TJsonParseError* error = nullptr;
};
IJsonValue ParseWithOptions(std::u16string_view text, const ParseSettings& settings);

}  // namespace lumora::json
