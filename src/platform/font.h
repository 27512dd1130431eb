// The font a control draws its text in.
#pragma once

#include <string>

#include "platform/colors.h"

namespace lumora::platform {

struct TFont {
  std::u16string Name = u"Tahoma";
  // Negative: character height in pixels without internal leading.
  int Height = -11;
  int Charset = DEFAULT_CHARSET;
  TColor Color = clWindowText;
  bool operator==(const TFont&) const = default;
};

}  // namespace lumora::platform
