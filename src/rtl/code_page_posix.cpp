#include <iconv.h>

#include <cerrno>
#include <stdexcept>

#include "rtl/code_page.h"
#include "rtl/code_page_system.h"

// The ANSI code page through the C library's converters, as GB18030.
namespace lumora::rtl {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// A converter from one charset to another; iconv descriptors are not thread-safe, so each
// conversion opens its own.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {
    if (handle_ == reinterpret_cast<iconv_t>(-1)) {
      throw std::runtime_error(std::string("Code page conversion from ") + from + " to " + to +
                               " is not available");
    }
  }
  ~Iconv() { iconv_close(handle_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts as much as it can; returns false at an invalid or incomplete input sequence.
  bool Convert(char*& in, size_t& inLeft, char*& out, size_t& outLeft) {
    return iconv(handle_, &in, &inLeft, &out, &outLeft) != size_t(-1);
  }

 private:
  iconv_t handle_;
};

}  // namespace

std::optional<size_t> DecodeAnsi(std::string_view bytes, std::u16string& out, bool strict) {
  Iconv converter("UTF-16LE", "GB18030");
  out.assign(bytes.size() + 1, u'\0');
  char* in = const_cast<char*>(bytes.data());
  size_t inLeft = bytes.size();
  char* dest = reinterpret_cast<char*>(out.data());
  size_t outLeft = out.size() * 2;
  while (inLeft > 0) {
    if (converter.Convert(in, inLeft, dest, outLeft)) break;
    if (errno == E2BIG) break;  // cannot happen: every GB18030 byte widens to at most one unit
    if (strict) {
      const size_t offset = size_t(in - bytes.data());
      out.resize(size_t(reinterpret_cast<char16_t*>(dest) - out.data()));
      return offset;
    }
    *reinterpret_cast<char16_t*>(dest) = kReplacement;
    dest += 2;
    outLeft -= 2;
    ++in;
    --inLeft;
  }
  out.resize(size_t(reinterpret_cast<char16_t*>(dest) - out.data()));
  return std::nullopt;
}

std::string Utf16ToAnsi(std::u16string_view text) {
  Iconv converter("GB18030", "UTF-16LE");
  std::string out(text.size() * 4 + 4, '\0');
  char* in = reinterpret_cast<char*>(const_cast<char16_t*>(text.data()));
  size_t inLeft = text.size() * 2;
  char* dest = out.data();
  size_t outLeft = out.size();
  while (inLeft > 0) {
    if (converter.Convert(in, inLeft, dest, outLeft)) break;
    if (errno == E2BIG) break;
    // An unpaired surrogate has no GB18030 form: write "?" for its code unit and go on.
    *dest++ = '?';
    --outLeft;
    in += 2;
    inLeft -= 2;
  }
  out.resize(size_t(dest - out.data()));
  return out;
}

}  // namespace lumora::rtl
