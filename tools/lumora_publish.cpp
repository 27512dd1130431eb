// lumora-publish: the publisher's side of signed catalogue entries.
//
//   lumora-publish keygen KEYFILE
//   lumora-publish build --key KEYFILE --setups DIR --notes DIR --out SITE
//   lumora-publish verify --pubkey FILE SITE
//   lumora-publish verify-text --pubkey FILE --signature BASE64 < TEXT
//
// keygen writes a new P-256 private key to KEYFILE (PKCS#8 PEM, mode 0600; an existing file is
// never replaced) and prints the public key (PEM) to compile into the installer with
// -DLUMORA_CATALOGUE_KEY.
//
// build hashes and signs every TavrelClient<digits>.exe of the setups folder and writes SITE:
//   SITE/Tavrel/ver/all.json        the reply to ver=all: one entry per version, in ascending
//                                   order, with Ver_Number, Ver_Size, Ver_Sha256 and Ver_Sign
//   SITE/Tavrel/ver/<digits>.json   the reply to ver=<digits>: Ver_Number and Ver_Text, the
//                                   release notes from <digits>.txt of the notes folder (UTF-8)
//   SITE/Download/Client/TavrelClient<digits>.exe
// The replies are GB18030 text, as the installer reads them. Every file is written under a
// temporary name and renamed into place. tools/nginx/lumora-site.conf serves SITE.
//
// verify checks SITE as the installer with that key would, and prints one line per entry.
// verify-text checks one signature of the bytes of standard input.
//
// Exit status: 0 success (verify-text: the signature is valid), 1 failure (verify-text: the
// signature is not valid), 2 bad arguments.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/catalogue.h"
#include "app/failures.h"
#include "app/setup_check.h"
#include "http/encoder.h"
#include "json/value.h"
#include "rtl/code_page.h"
#include "rtl/stream.h"
#include "rtl/whole_file.h"
#include "transport/crypto.h"

namespace {

using namespace lumora;
namespace fs = std::filesystem;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

constexpr const char* kUsage =
    "usage: lumora-publish keygen KEYFILE\n"
    "       lumora-publish build --key KEYFILE --setups DIR --notes DIR --out SITE\n"
    "       lumora-publish verify --pubkey FILE SITE\n"
    "       lumora-publish verify-text --pubkey FILE --signature BASE64 < TEXT\n";

// A failure with the message to print; the exit status is kExitFailure.
class EPublishError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A command line that cannot be run; the exit status is kExitUsage.
class EUsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The command's words: options with a value ("--key FILE") and the words left.
struct Arguments {
  std::map<std::string, std::string> options;
  std::vector<std::string> words;

  std::string Option(const std::string& name) const {
    const auto found = options.find(name);
    if (found == options.end()) throw EUsageError("missing " + name);
    return found->second;
  }
};

Arguments ReadArguments(int argc, char** argv, const std::vector<std::string>& known) {
  Arguments arguments;
  for (int i = 2; i < argc; ++i) {
    const std::string word = argv[i];
    if (word.rfind("--", 0) != 0) {
      arguments.words.push_back(word);
      continue;
    }
    if (std::find(known.begin(), known.end(), word) == known.end()) {
      throw EUsageError("unknown option " + word);
    }
    if (i + 1 >= argc) throw EUsageError(word + " needs a value");
    arguments.options[word] = argv[++i];
  }
  return arguments;
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw EPublishError("cannot read " + path.string());
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EPublishError("cannot read " + path.string());
  return bytes;
}

void WriteFile(const fs::path& path, std::string_view bytes) {
  fs::create_directories(path.parent_path());
  rtl::WriteWholeFile(path.string(), [&](rtl::TStream& file) {
    file.WriteText(bytes);
    return true;
  });
}

std::string Pem(const char* label, std::string_view der) {
  const std::string base64 = net::TNetEncoderMIME().EncodeText(der);
  std::string pem = std::string("-----BEGIN ") + label + "-----\n";
  for (std::size_t at = 0; at < base64.size(); at += 64) pem += base64.substr(at, 64) + "\n";
  return pem + "-----END " + label + "-----\n";
}

// The Base64 inside a PEM text (or the Base64 text itself), without line breaks.
std::string PemBase64(std::string_view text) {
  std::string base64;
  bool inArmor = false;
  for (char c : text) {
    if (c == '-') inArmor = !inArmor;
    if (!inArmor && c != '-' && c != ' ' && c != '\t' && c != '\r' && c != '\n') base64 += c;
  }
  return base64;
}

std::string ReadPrivateKey(const std::string& file) {
  try {
    const std::string der = net::TNetDecoder4to3().DecodeText(PemBase64(ReadFile(file)));
    net::P256PublicKeyOf(der);
    return der;
  } catch (const net::ENetCryptoError& error) {
    throw EPublishError(file + ": " + error.what());
  } catch (const EPublishError&) {
    throw;
  } catch (const std::exception&) {
    throw EPublishError(file + ": not a PEM private key");
  }
}

// The public key file as the installer takes it: Base64 of the SubjectPublicKeyInfo.
std::string ReadPublicKey(const std::string& file) {
  const std::string base64 = PemBase64(ReadFile(file));
  if (base64.size() != 124) throw EPublishError(file + ": not a PEM P-256 public key");
  return base64;
}

int Keygen(const Arguments& arguments) {
  if (arguments.words.size() != 1 || !arguments.options.empty()) {
    throw EUsageError("keygen takes one KEYFILE");
  }
  const std::string& file = arguments.words[0];
  const net::TP256KeyPair pair = net::GenerateP256Key();
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    throw EPublishError(file + ": " +
                        (errno == EEXIST ? "already exists; not replaced" : std::strerror(errno)));
  }
  const std::string pem = Pem("PRIVATE KEY", pair.privateKey);
  const bool written = ::write(fd, pem.data(), pem.size()) == ssize_t(pem.size());
  if (::close(fd) != 0 || !written) {
    ::unlink(file.c_str());
    throw EPublishError(file + ": cannot write the key");
  }
  std::cout << Pem("PUBLIC KEY", pair.publicKey);
  return 0;
}

// A JSON string of the text: Chinese stays as it is (the reply is GB18030 text), control
// characters such as the line breaks of release notes become escapes, as JSON requires.
std::string JsonString(std::string_view utf8) {
  const std::string minimal =
      rtl::Utf16ToUtf8(json::NewJsonString(rtl::Utf8ToUtf16(utf8))->JsonText(false, false));
  std::string text;
  for (char c : minimal) {
    if (static_cast<unsigned char>(c) >= 0x20) {
      text += c;
    } else if (c == '\r' || c == '\n' || c == '\t') {
      text += c == '\r' ? "\\r" : c == '\n' ? "\\n" : "\\t";
    } else {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      text += escape;
    }
  }
  return text;
}

// Version digits in ascending order: shorter numbers first, then by their digits.
bool ComesBefore(const std::string& a, const std::string& b) {
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

// Copies the setup program into the site, hashing it on the way; its size and SHA-256.
std::pair<std::int64_t, std::string> CopyAndHash(const fs::path& from, const fs::path& to) {
  rtl::TFileStream source(from.string(), rtl::fmOpenRead | rtl::fmShareDenyWrite);
  net::TSha256 hash;
  fs::create_directories(to.parent_path());
  rtl::WriteWholeFile(to.string(), [&](rtl::TStream& file) {
    std::vector<char> block(1 << 20);
    for (std::int64_t count; (count = source.Read(block.data(), std::int64_t(block.size()))) > 0;) {
      hash.Update(block.data(), std::size_t(count));
      file.WriteBuffer(block.data(), count);
    }
    return true;
  });
  const std::int64_t size = hash.BytesHashed();
  const net::TSha256Digest digest = hash.Finish();
  return {size, std::string(reinterpret_cast<const char*>(digest.data()), digest.size())};
}

int Build(const Arguments& arguments) {
  if (!arguments.words.empty()) throw EUsageError("build takes no words besides its options");
  const std::string key = ReadPrivateKey(arguments.Option("--key"));
  const fs::path setups = arguments.Option("--setups");
  const fs::path notes = arguments.Option("--notes");
  const fs::path site = arguments.Option("--out");
  if (!fs::is_directory(setups)) throw EPublishError(setups.string() + ": no such folder");

  const std::regex setupName("TavrelClient([0-9]+)\\.exe");
  std::vector<std::string> versions;
  for (const fs::directory_entry& entry : fs::directory_iterator(setups)) {
    std::smatch match;
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file() && std::regex_match(name, match, setupName)) {
      versions.push_back(match[1]);
    }
  }
  if (versions.empty()) {
    throw EPublishError(setups.string() + ": no TavrelClient<digits>.exe to publish");
  }
  std::sort(versions.begin(), versions.end(), ComesBefore);

  std::string list = "[";
  for (const std::string& digits : versions) {
    const std::string fileName = app::SetupFileName(rtl::Utf8ToUtf16(digits));
    const fs::path notesFile = notes / (digits + ".txt");
    const std::string notesText = ReadFile(notesFile);
    if (!rtl::Utf8ToUtf16Strict(notesText).Ok()) {
      throw EPublishError(notesFile.string() + ": not UTF-8 text");
    }
    const auto [size, sha256] =
        CopyAndHash(setups / fileName, site / "Download" / "Client" / fileName);
    if (app::ParseSetupSize(std::to_string(size)) != size) {
      throw EPublishError(fileName + ": empty or larger than the installer takes");
    }
    const std::string signature = net::TNetEncoderMIME().EncodeText(
        net::SignP256(key, app::SignedSetupText(fileName, size, sha256)));
    list += std::string(list.size() > 1 ? "," : "") + "{\"Ver_Number\":" + JsonString(digits) +
            ",\"Ver_Size\":\"" + std::to_string(size) + "\",\"Ver_Sha256\":\"" +
            app::HexOf(sha256) + "\",\"Ver_Sign\":\"" + signature + "\"}";
    WriteFile(site / "Tavrel" / "ver" / (digits + ".json"),
              rtl::Utf16ToAnsi(rtl::Utf8ToUtf16("[{\"Ver_Number\":" + JsonString(digits) +
                                                ",\"Ver_Text\":" + JsonString(notesText) + "}]")));
    std::cout << fileName << ": " << size << " bytes, signed\n";
  }
  WriteFile(site / "Tavrel" / "ver" / "all.json", list + "]");
  return 0;
}

// Checks one entry as the installer does; the line to print about it, and whether it holds.
std::pair<std::string, bool> VerifyEntry(const fs::path& site, const std::string& key,
                                         const std::u16string& number,
                                         const app::SetupIntegrity& integrity) {
  const std::u16string digits = app::VersionDigits(app::VersionLabel(number));
  std::string line = rtl::Utf16ToUtf8(app::VersionLabel(number)) + " ";
  if (!app::IsSafeFileNamePart(digits))
    return {line + "refused: not a plain version number", false};
  const std::string fileName = app::SetupFileName(digits);
  line += fileName + ": ";
  try {
    app::SetupCheck check(integrity, fileName, key);
    rtl::TFileStream file((site / "Download" / "Client" / fileName).string(),
                          rtl::fmOpenRead | rtl::fmShareDenyWrite);
    check.AbsorbStream(file);
    check.Finish();
    const std::string digitsText = rtl::Utf16ToUtf8(digits);
    app::ReadReleaseNotes(
        rtl::AnsiToUtf16(ReadFile(site / "Tavrel" / "ver" / (digitsText + ".json"))));
    return {line + "ok, " + std::to_string(check.Absorbed()) + " bytes, signed", true};
  } catch (const std::exception& error) {
    return {line + "refused: " + error.what(), false};
  }
}

int Verify(const Arguments& arguments) {
  if (arguments.words.size() != 1) throw EUsageError("verify takes one SITE");
  const std::string key = ReadPublicKey(arguments.Option("--pubkey"));
  const fs::path site = arguments.words[0];
  bool allHold = true;
  int entries = 0;
  try {
    app::ReadVersionNumbers(
        rtl::AnsiToUtf16(ReadFile(site / "Tavrel" / "ver" / "all.json")),
        [&](const std::u16string& number, const app::SetupIntegrity& integrity) {
          const auto [line, holds] = VerifyEntry(site, key, number, integrity);
          std::cout << line << "\n";
          allHold = allHold && holds;
          ++entries;
        });
  } catch (const app::ECatalogueError& error) {
    throw EPublishError(std::string("the version list cannot be read: ") + error.what());
  }
  if (entries == 0) throw EPublishError("the version list is empty");
  return allHold ? 0 : kExitFailure;
}

int VerifyText(const Arguments& arguments) {
  if (!arguments.words.empty()) throw EUsageError("verify-text reads its text from standard input");
  const std::string key = ReadPublicKey(arguments.Option("--pubkey"));
  const std::string signatureText = arguments.Option("--signature");
  const std::string text((std::istreambuf_iterator<char>(std::cin)),
                         std::istreambuf_iterator<char>());
  const std::optional<std::string> signature = app::ParseSignature(signatureText);
  const std::string der = net::TNetDecoder4to3().DecodeText(key);
  const bool valid = signature && net::VerifyP256Signature(der, text, *signature);
  std::cout << (valid ? "valid" : "not valid") << "\n";
  return valid ? 0 : kExitFailure;
}

int Run(int argc, char** argv) {
  if (argc < 2) throw EUsageError("no command");
  const std::string command = argv[1];
  if (command == "keygen") return Keygen(ReadArguments(argc, argv, {}));
  if (command == "build") {
    return Build(ReadArguments(argc, argv, {"--key", "--setups", "--notes", "--out"}));
  }
  if (command == "verify") return Verify(ReadArguments(argc, argv, {"--pubkey"}));
  if (command == "verify-text") {
    return VerifyText(ReadArguments(argc, argv, {"--pubkey", "--signature"}));
  }
  if (command == "--help" || command == "-h") {
    std::cout << kUsage;
    return 0;
  }
  throw EUsageError("unknown command " + command);
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  try {
    return Run(argc, argv);
  } catch (const EUsageError& error) {
    std::cerr << "lumora-publish: " << error.what() << "\n" << kUsage;
    return kExitUsage;
  } catch (const std::exception& error) {
    std::cerr << "lumora-publish: " << error.what() << "\n";
    return kExitFailure;
  }
}
