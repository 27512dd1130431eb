// Line breaks of memo text: the face keeps CR LF, a memo's native side takes LF alone, and a
// native control that wants CR LF gets them back.
#pragma once

#include <string>

namespace lumora::platform {

// CR LF and a lone CR become LF.
std::u16string WithLfBreaks(const std::u16string& text);
// Every LF gets a CR before it.
std::u16string WithCrLfBreaks(const std::u16string& lfText);

}  // namespace lumora::platform
