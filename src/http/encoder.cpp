/*
 * Implements the Base64 encoder and decoder. EncodeText wraps the text in a read-only stream for
 * EncodeStream, which reads the requested bytes in one go and turns each three-byte group into
 * four alphabet characters. The decoder builds a reverse table from its alphabet once, and
 * DecodeToStream checks each character through ValueOf.
 */
#include "http/encoder.h"

#include <algorithm>

#include "rtl/conversions.h"
#include "transport/net_exceptions.h"

namespace lumora::net {

std::string TNetEncoder::EncodeText(std::string_view text) {
  rtl::TReadOnlyBytesStream stream(text);
  return EncodeStream(stream, kEncodeAll);
}

std::string TNetEncoder3to4::EncodeStream(rtl::TStream& stream, int64_t count) {
  if (count < 0) throw ENetException("Negative size in Encode.");
  if (count != kEncodeAll && count % 3 != 0) throw ENetException("Uneven size in Encode.");
  // Reads from the current position; a count past the end takes only what is left, so kEncodeAll
  // encodes the rest of the stream.
  const int64_t left = std::max<int64_t>(stream.Size() - stream.Position(), 0);
  const size_t size = size_t(std::min(left, count));
  if (size == 0) return {};
  std::string bytes(size, '\0');
  stream.ReadBuffer(bytes.data(), int64_t(size));

  std::string result;
  // Four characters per started group: 4 bytes give (4+2)/3*4 = 8, one full group plus a one-byte
  // group ending in two fill characters.
  result.reserve((size + 2) / 3 * 4);
  for (size_t at = 0; at < size; at += 3) {
    const size_t group = std::min<size_t>(3, size - at);
    const uint8_t b1 = uint8_t(bytes[at]);
    const uint8_t b2 = group > 1 ? uint8_t(bytes[at + 1]) : 0;
    const uint8_t b3 = group > 2 ? uint8_t(bytes[at + 2]) : 0;
    result += coding_table_[b1 >> 2];
    result += coding_table_[((b1 & 3) << 4) | (b2 >> 4)];
    result += group > 1 ? coding_table_[((b2 & 15) << 2) | (b3 >> 6)] : FillChar;
    result += group > 2 ? coding_table_[b3 & 63] : FillChar;
  }
  return result;
}

TNetEncoderMIME::TNetEncoderMIME() {
  coding_table_ = std::string(kBase64Alphabet);
  FillChar = '=';
}

TNetDecoder4to3::TNetDecoder4to3(std::string_view alphabet) {
  decodeTable_.fill(kNotInAlphabet);
  // Only the first 64 characters are used, and a repeated character keeps its later position.
  // Codes 0 and above 127 stay unmapped.
  for (size_t i = 0; i < alphabet.size() && i < 64; ++i) {
    const uint8_t code = uint8_t(alphabet[i]);
    if (code >= 1 && code <= 127) decodeTable_[code - 1] = uint8_t(i);
  }
}

uint8_t TNetDecoder4to3::ValueOf(std::string_view text, size_t position) const {
  const uint8_t code = uint8_t(text[position]);
  const uint8_t value = code >= 1 && code <= 127 ? decodeTable_[code - 1] : kNotInAlphabet;
  if (value == kNotInAlphabet) {
    throw ENetException(rtl::Format("Invalid character (code %u) at offset %zu in DecodeToStream.",
                                    unsigned(code), position));
  }
  return value;
}

void TNetDecoder4to3::DecodeToStream(std::string_view text, rtl::TStream& destination) const {
  if (text.size() % 4 != 0) throw ENetException("Uneven size in DecodeToStream.");
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (size_t at = 0; at < text.size(); at += 4) {
    const bool last = at + 4 == text.size();
    // Fill characters may only complete the final group, in its last one or two places.
    const int used = !last ? 3 : text[at + 2] == FillChar ? 1 : text[at + 3] == FillChar ? 2 : 3;
    // A fill in the third place followed by a non-fill fourth is looked up as an ordinary
    // character, so with the default alphabet it raises.
    if (used == 1 && text[at + 3] != FillChar) ValueOf(text, at + 2);
    uint32_t bits = 0;
    for (size_t i = 0; i < 4; ++i) {
      // Only places 0 to used are looked up. For example, "QQ==" has used 1, so bits is 16<<18 |
      // 16<<12, and bits>>16 gives 65, the single byte 'A'.
      bits = (bits << 6) | (int(i) <= used ? ValueOf(text, at + i) : 0);
    }
    bytes += char(bits >> 16);
    if (used > 1) bytes += char((bits >> 8) & 0xFF);
    if (used > 2) bytes += char(bits & 0xFF);
  }
  // There is one write after the whole loop, so a bad character found in any group leaves the
  // destination untouched.
  destination.WriteText(bytes);
}

std::string TNetDecoder4to3::DecodeText(std::string_view text) const {
  rtl::TStringStream decoded;
  DecodeToStream(text, decoded);
  return decoded.DataString();
}

}  // namespace lumora::net
