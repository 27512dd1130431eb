/*
 * Converts between break styles in one pass each. A CR becomes LF and swallows an LF right after
 * it, so "a\r\nb\rc" gives "a\nb\nc"; WithCrLfBreaks puts a CR before every LF.
 */
#include "platform/line_breaks.h"

namespace lumora::platform {

std::u16string WithLfBreaks(const std::u16string& text) {
  std::u16string lines;
  lines.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      lines += u'\n';
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
    } else {
      lines += text[i];
    }
  }
  return lines;
}

std::u16string WithCrLfBreaks(const std::u16string& lfText) {
  std::u16string text;
  text.reserve(lfText.size());
  for (char16_t c : lfText) {
    if (c == u'\n') text += u'\r';
    text += c;
  }
  return text;
}

}  // namespace lumora::platform
