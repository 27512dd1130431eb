// fuzz/cookie_parse: cookie header values, cookie files and Base64 from arbitrary bytes.
// The first line is the host the values come from; every further line is a "Set-cookie"
// value, or a "Set-cookie2" value after a leading "2". Whatever is stored must make a cookie
// file that reads back, and Base64 must give back what it encoded.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "http/cookie_jar.h"
#include "http/cookies.h"
#include "http/encoder.h"
#include "rtl/convert_error.h"
#include "transport/net_exceptions.h"

namespace {

using namespace lumora;

void StoreLines(net::TNetCookieManager& manager, std::string_view input) {
  const size_t hostEnd = input.find('\n');
  const std::string host(input.substr(0, hostEnd));
  std::string_view rest =
      hostEnd == std::string_view::npos ? std::string_view() : input.substr(hostEnd + 1);
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string line(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    try {
      if (!line.empty() && line[0] == '2') {
        manager.AcceptSetCookie2(line.substr(1), host);
      } else {
        manager.AcceptSetCookie(line, host);
      }
    } catch (const rtl::EConvertError&) {
      // A port list that is not numbers is refused with its message.
    }
  }
  manager.BuildCookieHeader(net::TNetURI("http://" + host + "/a/b/"), false);
  manager.BuildCookieHeader(net::TNetURI("https://" + host + "/"), true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  net::TNetCookieManager manager;
  try {
    net::LoadCookieJar(manager, input);
  } catch (const net::ENetException&) {
    // Malformed files are refused whole.
  }
  StoreLines(manager, input);
  net::TNetCookieManager reloaded;
  net::LoadCookieJar(reloaded, net::CookieJarText(manager));

  const std::string encoded = net::TNetEncoder::EncodeTextWith<net::TNetEncoderMIME>(input);
  if (net::TNetDecoder4to3().DecodeText(encoded) != input) __builtin_trap();
  try {
    net::TNetDecoder4to3().DecodeText(input);
  } catch (const net::ENetException&) {
    // Not Base64.
  }
  return 0;
}
