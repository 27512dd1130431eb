// The quick reading of plain documents, which ParseText tries before the general machine.
//
// Most documents hold nothing but double-quoted or single-quoted strings, numbers, the three
// literal words and containers, separated by white space. Those are read here in one pass over
// runs of text, building the tree directly. Anything else (comments, unquoted text, an error, a
// container 32 levels deep) makes the reading give up, and the caller reads the text again with
// the machine. What is read here is exactly what the machine would read.
#pragma once

#include <string_view>

#include "json/value.h"

namespace lumora::json {

// Reads the usual number at p: an optional minus, digits, optionally "." and digits, and
// optionally an exponent, 19 digits at most, followed by a unit that cannot continue a number.
// Returns where the number ends and sets value to the value the general reading would give, or
// returns nullptr and leaves the text to the general reading.
const char16_t* ReadQuickNumber(const char16_t* p, const char16_t* end, IJsonValue& value);

// Reads null, true or false at p, followed by a unit below 256 that cannot continue a word.
// Returns where the word ends and sets value, or returns nullptr.
const char16_t* ReadQuickLiteral(const char16_t* p, const char16_t* end, IJsonValue& value);

// Reads the value at the start of text (up to its first NUL; text after the value is allowed).
// False when the text needs the machine; value is then nothing.
bool ReadQuickDocument(std::u16string_view text, IJsonValue& value);

}  // namespace lumora::json
