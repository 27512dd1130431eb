/*
 * Throwing forms of the integer parsers: each calls TryStrToInt or TryStrToInt64 and, on an empty
 * result, raises EConvertError quoting the rejected text, so the accepted syntax is exactly
 * theirs.
 */
#include "rtl/convert_error.h"

#include <string>

#include "rtl/conversions.h"

namespace lumora::rtl {

namespace {

[[noreturn]] void RaiseNotAnInteger(std::string_view text) {
  throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
}

}  // namespace

int32_t StrToInt(std::string_view text) {
  const std::optional<int32_t> value = TryStrToInt(text);
  if (!value) RaiseNotAnInteger(text);
  return *value;
}

int64_t StrToInt64(std::string_view text) {
  const std::optional<int64_t> value = TryStrToInt64(text);
  if (!value) RaiseNotAnInteger(text);
  return *value;
}

}  // namespace lumora::rtl
