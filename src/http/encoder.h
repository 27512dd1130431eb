// Base64 as used for credentials: an encoder that turns every three bytes into four characters
// of a 64-character alphabet, completing a short final group with a fill character, on one
// unbroken line; and the matching decoder.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "rtl/stream.h"

namespace lumora::net {

// The alphabet of RFC 2045: upper-case letters, lower-case letters, digits, "+" and "/".
inline constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

class TNetEncoder {
 public:
  // Passed as a byte count: encode everything left in the stream.
  static constexpr int64_t kEncodeAll = 0x7FFFFFFF;

  virtual ~TNetEncoder() = default;

  // The encoded form of the text's bytes.
  std::string EncodeText(std::string_view text);
  // The encoded form of up to `count` bytes from the stream's position (kEncodeAll: all).
  virtual std::string EncodeStream(rtl::TStream& stream, int64_t count) = 0;

  // Encodes with a temporary encoder of the given class.
  template <class TEncoderClass>
  static std::string EncodeTextWith(std::string_view text) {
    TEncoderClass encoder;
    return encoder.EncodeText(text);
  }
};

class TNetEncoder3to4 : public TNetEncoder {
 public:
  // Raises "Uneven size in Encode." for a count other than kEncodeAll that is not a multiple
  // of three, "Negative size in Encode." for one below zero.
  std::string EncodeStream(rtl::TStream& stream, int64_t count) override;

  const std::string& CodingTable() const { return coding_table_; }
  char FillChar = '=';

 protected:
  std::string coding_table_;
};

class TNetEncoderMIME : public TNetEncoder3to4 {
 public:
  TNetEncoderMIME();
};

// Turns groups of four characters back into three bytes. Text whose length is not a multiple
// of four raises "Uneven size in DecodeToStream."; a character outside the alphabet raises an
// error naming it and its position, and nothing is written then.
class TNetDecoder4to3 {
 public:
  explicit TNetDecoder4to3(std::string_view alphabet = kBase64Alphabet);

  void DecodeToStream(std::string_view text, rtl::TStream& destination) const;
  std::string DecodeText(std::string_view text) const;

  char FillChar = '=';

 private:
  static constexpr uint8_t kNotInAlphabet = 255;
  uint8_t ValueOf(std::string_view text, size_t position) const;

  // Indexed by character code 1 to 127 (entry 0 belongs to code 1).
  std::array<uint8_t, 127> decodeTable_;
};

}  // namespace lumora::net
