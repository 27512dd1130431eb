// lumora-json: parses a JSON document and prints it (or the value at a path) as JSON text.
//
// Exit codes: 0 success, 1 the input was rejected (parse error or bytes not valid in the input
// encoding), 2 bad usage or an unreadable file, 3 --find found nothing.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "json/parser.h"
#include "json/value.h"
#include "rtl/code_page.h"
#include "rtl/standard_streams.h"

namespace {

using lumora::json::IJsonValue;

constexpr const char* kUsage =
    "usage: lumora-json [--strict] [--whole] [--indent] [--escape] [--gb18030] [--find PATH] "
    "[FILE|-]";

struct TOptions {
  bool strict = false;
  bool whole = false;
  bool indent = false;
  bool escape = false;
  bool gb18030 = false;
  std::optional<std::string> findPath;
  std::string file = "-";
};

// Returns nothing when the arguments do not fit the usage.
std::optional<TOptions> ReadArguments(int argc, char** argv) {
  TOptions options;
  bool haveFile = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view argument = argv[i];
    if (argument == "--strict") {
      options.strict = true;
    } else if (argument == "--whole") {
      options.whole = true;
    } else if (argument == "--indent") {
      options.indent = true;
    } else if (argument == "--escape") {
      options.escape = true;
    } else if (argument == "--gb18030") {
      options.gb18030 = true;
    } else if (argument == "--find") {
      if (++i == argc) return std::nullopt;
      options.findPath = argv[i];
    } else if (argument.size() > 1 && argument[0] == '-') {
      return std::nullopt;
    } else if (!haveFile) {
      options.file = argument;
      haveFile = true;
    } else {
      return std::nullopt;
    }
  }
  return options;
}

std::optional<std::string> ReadInput(const std::string& file) {
  std::ostringstream bytes;
  if (file == "-") {
    bytes << std::cin.rdbuf();
    return bytes.str();
  }
  std::ifstream stream(file, std::ios::binary);
  if (!stream) return std::nullopt;
  bytes << stream.rdbuf();
  if (stream.bad()) return std::nullopt;
  return bytes.str();
}

// Decodes the input; reports bytes that are not valid in the encoding.
std::optional<std::u16string> Decode(std::string_view bytes, bool gb18030) {
  constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
  std::size_t skipped = 0;
  if (!gb18030 && bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) skipped = kUtf8Mark.size();
  lumora::rtl::TDecodeResult decoded = gb18030
                                           ? lumora::rtl::AnsiToUtf16Strict(bytes)
                                           : lumora::rtl::Utf8ToUtf16Strict(bytes.substr(skipped));
  if (decoded.ok()) return std::move(decoded.text);
  std::cerr << "lumora-json: the input is not valid " << (gb18030 ? "GB18030" : "UTF-8")
            << ": bad byte at offset " << *decoded.bad_offset + skipped << "\n";
  return std::nullopt;
}

int Run(const TOptions& options) {
  std::optional<std::string> bytes = ReadInput(options.file);
  if (!bytes) {
    std::cerr << "lumora-json: cannot read \"" << options.file << "\"\n";
    return 2;
  }
  std::optional<std::u16string> text = Decode(*bytes, options.gb18030);
  if (!text) return 1;

  lumora::json::TJsonParseError error;
  IJsonValue value = lumora::json::ParseWithOptions(*text, options.strict, !options.whole, nullptr,
                                                    0, IJsonValue(), lumora::json::jtNull, &error);
  if (!value) {
    std::cerr << "error " << static_cast<int>(error.Code) << " at offset " << error.Offset;
    if (error.TrailingText) std::cerr << " (text follows the value)";
    std::cerr << "\n";
    return 1;
  }
  if (options.findPath) {
    value = value->Find(lumora::rtl::Utf8ToUtf16(*options.findPath));
    if (!value) {
      std::cerr << "lumora-json: nothing found at \"" << *options.findPath << "\"\n";
      return 3;
    }
  }
  std::string output = lumora::rtl::Utf16ToUtf8(value->JsonText(options.indent, options.escape));
  output += '\n';
  std::fwrite(output.data(), 1, output.size(), stdout);
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  lumora::rtl::UseBinaryStandardStreams();
  std::optional<TOptions> options = ReadArguments(argc, argv);
  if (!options) {
    std::cerr << kUsage << "\n";
    return 2;
  }
  return Run(*options);
}
