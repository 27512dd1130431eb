// Conversions that raise on bad input, for callers that must fail where a text is not a number.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace lumora::rtl {

// A text that cannot be converted to the value asked for.
class EConvertError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// As TryStrToInt / TryStrToInt64; raises EConvertError "'%s' is not a valid integer value".
int32_t StrToInt(std::string_view text);
int64_t StrToInt64(std::string_view text);

}  // namespace lumora::rtl
