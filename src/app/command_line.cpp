/*
 * Turns the argument list into a CommandLine in two passes. First, each argument is read against a
 * fixed option table, which rejects unknown, repeated or wrongly valued options and runs each
 * option's setter. Then, unless help was asked for, the values and combinations are checked and
 * the folder is made absolute. An option is found by its long name after "--", or after "/" by its
 * long name or slash alias in any case. Every failure raises ECommandLineError, naming the option
 * as the user spelt it.
 */
#include "app/command_line.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include "rtl/code_page.h"
#include "rtl/conversions.h"

namespace lumora::app {

namespace {

// A --version of more digits than this is refused by IsVersion.
constexpr std::size_t kLongestVersion = 16;

// The name is matched after "--" or "/". takesValue decides whether a value is required or
// refused, and apply writes the value into the CommandLine.
struct Option {
  const char* name;
  // Further names accepted only in the Windows spelling (/S for /QUIET).
  const char* slashAlias;
  bool takesValue;
  std::function<void(CommandLine&, const std::string&)> apply;
};

// The table is built once, on first use. FindOption returns pointers into it, and ParseCommandLine
// compares those pointers to find repeats and --args, so the table must stay a single static
// instance.
const std::vector<Option>& Options() {
  static const std::vector<Option> kOptions = {
      {"help", "?", false, [](CommandLine& line, const std::string&) { line.help = true; }},
      {"list", "", false, [](CommandLine& line, const std::string&) { line.list = true; }},
      {"version", "", true,
       [](CommandLine& line, const std::string& value) { line.version = value; }},
      {"passive", "", false,
       [](CommandLine& line, const std::string&) { line.display = Display::kPassive; }},
      {"quiet", "s", false,
       [](CommandLine& line, const std::string&) { line.display = Display::kQuiet; }},
      {"folder", "", true,
       [](CommandLine& line, const std::string& value) { line.folder = value; }},
      {"no-run", "norun", false, [](CommandLine& line, const std::string&) { line.run = false; }},
      {"args", "", true,
       [](CommandLine& line, const std::string& value) { line.setupArguments = value; }},
  };
  return kOptions;
}

// One argument split into the option's name, as written with its prefix, and its value.
struct Token {
  // The prefix and name as typed, kept for error messages, such as "/Folder".
  std::string spelling;
  const Option* option = nullptr;
  std::optional<std::string> value;
};

const Option* FindOption(const std::string& name, bool slashSpelling) {
  for (const Option& option : Options()) {
    // Table names are lowercase. Slash names are lowercased before the lookup, but "--" names are
    // not, so "--LIST" is unknown while "/LIST" matches.
    if (name == option.name) return &option;
    // An empty alias is skipped so that an empty name never matches it.
    if (slashSpelling && *option.slashAlias != '\0' && name == option.slashAlias) return &option;
  }
  return nullptr;
}

ECommandLineError Unknown(const std::string& argument) {
  return ECommandLineError("unknown option \"" + argument + "\"");
}

Token ReadToken(const std::string& argument) {
  // A bare "/" or "--" is not an option. "-x" is reported as unknown, and "foo" as an unexpected
  // argument.
  const bool slashSpelling = argument.size() > 1 && argument[0] == '/';
  const bool longSpelling = argument.size() > 2 && argument.compare(0, 2, "--") == 0;
  if (!slashSpelling && !longSpelling) {
    throw argument.empty() || argument[0] != '-'
        ? ECommandLineError("unexpected argument \"" + argument + "\": every argument is an option")
        : Unknown(argument);
  }
  const std::size_t nameStart = slashSpelling ? 1 : 2;
  // The slash spelling also takes ":" as the value mark. The first mark splits the argument, so
  // "/Folder:C:\dir" gives the name "Folder" and the value "C:\dir". With no mark, npos makes the
  // name run to the end.
  const std::size_t valueMark = argument.find_first_of(slashSpelling ? "=:" : "=", nameStart);
  std::string name = argument.substr(nameStart, valueMark - nameStart);
  // Windows programs take their switches in any case.
  if (slashSpelling) name = rtl::LowerCase(name);
  Token token;
  token.spelling = argument.substr(0, valueMark);
  token.option = FindOption(name, slashSpelling);
  if (token.option == nullptr) throw Unknown(token.spelling);
  // "--folder=" gives an empty value, which ParseCommandLine refuses for every option except args.
  if (valueMark != std::string::npos) token.value = argument.substr(valueMark + 1);
  return token;
}

bool HasControlCharacter(const std::string& text) {
  // The unsigned cast keeps UTF-8 bytes from 0x80 upward from counting as control characters.
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

bool IsVersion(const std::string& text) {
  // "latest" is accepted in any case; otherwise the text must be 1 to 16 ASCII digits.
  if (rtl::LowerCase(text) == "latest") return true;
  return !text.empty() && text.size() <= kLongestVersion &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The path goes through UTF-16: a path made from bytes is read in the ANSI code page on Windows,
// which would turn a UTF-8 name into other characters.
std::string FolderWithSeparator(const std::string& folder) {
  // The error_code overload reports failure here instead of raising filesystem_error.
  std::error_code error;
  std::string absolute =
      rtl::Utf16ToUtf8(std::filesystem::absolute(rtl::Utf8ToUtf16(folder), error).u16string());
  if (error) throw ECommandLineError("--folder \"" + folder + "\" is not a usable path");
  const char last = absolute.back();
  // Appends a separator, so the folder ends with one as CommandLine::folder promises.
  if (last != '/' && last != '\\')
    absolute += static_cast<char>(std::filesystem::path::preferred_separator);
  return absolute;
}

void CheckValues(CommandLine& line) {
  if (!line.version.empty() && !IsVersion(line.version)) {
    throw ECommandLineError(
        "--version takes the version's digits (such as 1203) or latest, not \"" + line.version +
        "\"");
  }
  // Normalises any accepted spelling, such as "LATEST", to "latest".
  if (rtl::LowerCase(line.version) == "latest") line.version = "latest";
  if (HasControlCharacter(line.folder) || HasControlCharacter(line.setupArguments)) {
    throw ECommandLineError("--folder and --args may not hold control characters");
  }
}

// Options that only make sense with an install, by how they differ from the defaults.
std::vector<std::string> InstallOptionsGiven(const CommandLine& line) {
  // The order of this list decides which option an error message names first.
  std::vector<std::string> given;
  if (line.display == Display::kPassive) given.push_back("--passive");
  if (line.display == Display::kQuiet) given.push_back("--quiet");
  if (!line.folder.empty()) given.push_back("--folder");
  if (!line.run) given.push_back("--no-run");
  if (!line.setupArguments.empty()) given.push_back("--args");
  return given;
}

CommandLine Help() {
  CommandLine line;
  line.help = true;
  return line;
}

// argsGiven is passed separately because "--args \"\"" leaves setupArguments empty, which
// InstallOptionsGiven cannot see. For example, "--list --quiet" raises "--list cannot be combined
// with --quiet", and "--folder x" alone raises "--folder needs --version".
void CheckCombination(const CommandLine& line, bool passiveAndQuiet, bool argsGiven) {
  if (passiveAndQuiet) throw ECommandLineError("--passive and --quiet exclude each other");
  std::vector<std::string> given = InstallOptionsGiven(line);
  if (argsGiven && line.setupArguments.empty()) given.push_back("--args");
  if (line.list) {
    if (!line.version.empty()) given.insert(given.begin(), "--version");
    if (!given.empty()) throw ECommandLineError("--list cannot be combined with " + given.front());
    return;
  }
  if (line.version.empty() && !given.empty()) {
    throw ECommandLineError(given.front() + " needs --version");
  }
  if (argsGiven && !line.run) {
    throw ECommandLineError("--args has no use with --no-run: the setup program is not started");
  }
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  CommandLine line;
  std::vector<const Option*> seen;
  bool passiveAndQuiet = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    Token token = ReadToken(arguments[i]);
    const Option& option = *token.option;
    // Repeats are found by table entry, so "--quiet" with "/S" counts as given twice.
    if (std::find(seen.begin(), seen.end(), &option) != seen.end()) {
      throw ECommandLineError(token.spelling + " is given more than once");
    }
    seen.push_back(&option);
    if (!option.takesValue && token.value) {
      throw ECommandLineError(token.spelling + " takes no value");
    }
    if (option.takesValue && !token.value) {
      if (i + 1 == arguments.size()) throw ECommandLineError(token.spelling + " needs a value");
      // The next argument is taken as the value even when it starts with "-", so "--args --x" sets
      // setupArguments to "--x".
      token.value = arguments[++i];
    }
    if (option.takesValue && token.value->empty() && std::string(option.name) != "args") {
      throw ECommandLineError(token.spelling + " needs a value");
    }
    const Display before = line.display;
    option.apply(line, token.value.value_or(""));
    // This is set when the display was already changed and another option changes it again. For
    // example, "--passive --quiet" goes from kPassive to kQuiet, which sets it to true.
    passiveAndQuiet = passiveAndQuiet || (before != Display::kWindow && before != line.display);
  }
  // Help is shown whatever else is asked, as long as each argument could be read.
  if (line.help) return Help();
  // Values are checked before combinations, so a bad --version is reported before any combination
  // error.
  CheckValues(line);
  const bool argsGiven =
      std::find(seen.begin(), seen.end(), FindOption("args", false)) != seen.end();
  CheckCombination(line, passiveAndQuiet, argsGiven);
  // The folder is made absolute only after every other check has passed.
  if (!line.folder.empty()) line.folder = FolderWithSeparator(line.folder);
  return line;
}

std::string HelpText() {
  return R"(Usage: Install [options]

Without options the installer's window opens as usual.

  --list            print the published versions, one a line (label, digits, and the
                    size and SHA-256 when the catalogue gives them), and end
  --version DIGITS  install that version (such as 1203), or the highest published with
                    --version latest; without --passive or --quiet the window opens with
                    the version chosen
  --passive         show only a small progress window (its cancel button ends with 9)
  --quiet           show nothing at all
  --folder DIR      save the setup program in DIR instead of the installation folder
  --no-run          save the setup program without starting it
  --args "..."      start the setup program with these arguments
  --help            show this text

The Windows spellings /LIST, /VERSION=DIGITS, /PASSIVE, /QUIET or /S, /FOLDER=DIR,
/NORUN, /ARGS="..." and /? are accepted as well.

Exit codes:
  0  done: the setup program was saved (and started, unless --no-run)
  1  an unexpected error
  2  the command line could not be followed
  3  the catalogue has no such version
  4  the catalogue could not be read
  5  the network failed during the download
  6  the download failed its checks (size, SHA-256 or the publisher's signature)
  7  the folder could not be written
  8  the setup program could not be started
  9  cancelled
)";
}

}  // namespace lumora::app
