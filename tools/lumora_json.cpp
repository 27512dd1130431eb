// lumora-json: parses a JSON document and prints it (or the value at a path) as JSON text.
//
// With --schema, the value is checked against the rule in that file (and the named rules of
// --defs) instead of printed: each violation is one line on standard output, its kind and its
// path as a JSON string (null when the violation has no path).
//
// Exit codes: 0 success, 1 the input was rejected (parse error or bytes not valid in the input
// encoding), 2 bad usage or an unreadable file, 3 --find found nothing, 4 the value failed the
// schema check.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>

#include "json/parser.h"
#include "json/schema.h"
#include "json/value.h"
#include "rtl/code_page.h"
#include "rtl/standard_streams.h"

namespace {

using lumora::json::IJsonValue;

constexpr const char* kUsage =
    "usage: lumora-json [--strict] [--whole] [--indent] [--escape] [--gb18030] [--find PATH] "
    "[--schema FILE [--defs FILE]] [FILE|-]";

struct TOptions {
  bool strict = false;
  bool whole = false;
  bool indent = false;
  bool escape = false;
  bool gb18030 = false;
  std::optional<std::string> findPath;
  std::optional<std::string> schemaFile;
  std::optional<std::string> definitionsFile;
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
    } else if (argument == "--schema" || argument == "--defs") {
      if (++i == argc) return std::nullopt;
      (argument == "--schema" ? options.schemaFile : options.definitionsFile) = argv[i];
    } else if (argument.size() > 1 && argument[0] == '-') {
      return std::nullopt;
    } else if (!haveFile) {
      options.file = argument;
      haveFile = true;
    } else {
      return std::nullopt;
    }
  }
  if (options.definitionsFile && !options.schemaFile) return std::nullopt;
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
  if (decoded.Ok()) return std::move(decoded.text);
  std::cerr << "lumora-json: the input is not valid " << (gb18030 ? "GB18030" : "UTF-8")
            << ": bad byte at offset " << *decoded.bad_offset + skipped << "\n";
  return std::nullopt;
}

// Reads, decodes and parses one document; on failure reports it and gives the exit code.
struct TDocument {
  IJsonValue value;
  int failure = 0;
};

TDocument ReadDocument(const std::string& file, const TOptions& options) {
  std::optional<std::string> bytes = ReadInput(file);
  if (!bytes) {
    std::cerr << "lumora-json: cannot read \"" << file << "\"\n";
    return {IJsonValue(), 2};
  }
  std::optional<std::u16string> text = Decode(*bytes, options.gb18030);
  if (!text) return {IJsonValue(), 1};

  lumora::json::TJsonParseError error;
  IJsonValue value = lumora::json::ParseWithOptions(
      *text, {.strict = options.strict, .partial = !options.whole, .error = &error});
  if (!value) {
    if (file != options.file) std::cerr << file << ": ";
    std::cerr << "error " << static_cast<int>(error.Code) << " at offset " << error.Offset;
    if (error.TrailingText) std::cerr << " (text follows the value)";
    std::cerr << "\n";
    return {IJsonValue(), 1};
  }
  return {value, 0};
}

// Prints one line per violation; returns 0 when the value passed, else 4.
int CheckSchema(const IJsonValue& value, const IJsonValue& schema, const IJsonValue& definitions) {
  std::string lines;
  auto report = [&lines](void*, int kind, std::optional<std::u16string_view> path) {
    lines += std::to_string(kind) + " ";
    lines += path ? lumora::rtl::Utf16ToUtf8(
                        lumora::json::NewJsonString(std::u16string(*path))->JsonText(false, true))
                  : "null";
    lines += '\n';
  };
  bool passed = lumora::json::CheckAgainstSchema(value, schema, definitions, report, nullptr);
  std::fwrite(lines.data(), 1, lines.size(), stdout);
  if (std::fflush(stdout) != 0) return 1;
  return passed ? 0 : 4;
}

int Run(const TOptions& options) {
  TDocument document = ReadDocument(options.file, options);
  if (document.failure) return document.failure;
  IJsonValue value = document.value;
  if (options.findPath) {
    value = value->Find(lumora::rtl::Utf8ToUtf16(*options.findPath));
    if (!value) {
      std::cerr << "lumora-json: nothing found at \"" << *options.findPath << "\"\n";
      return 3;
    }
  }
  if (options.schemaFile) {
    TDocument schema = ReadDocument(*options.schemaFile, options);
    if (schema.failure) return schema.failure;
    TDocument definitions;
    if (options.definitionsFile) definitions = ReadDocument(*options.definitionsFile, options);
    if (definitions.failure) return definitions.failure;
    return CheckSchema(value, schema.value, definitions.value);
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
