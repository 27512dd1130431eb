// URL splitting and composing, form-value encoding and relative path merging.
#pragma once

#include <string>
#include <string_view>

#include "transport/net_exceptions.h"

namespace lumora::net {

// Raised when a URL cannot be composed from the parts held.
class ENetURIException : public ENetException {
 public:
  using ENetException::ENetException;
};

enum class TNetURIOption { IncludeCredentials = 1, IncludeFragment = 2 };

// A set of TNetURIOption values.
class TNetURIOptions {
 public:
  constexpr TNetURIOptions() = default;
  constexpr TNetURIOptions(TNetURIOption option) : bits_(static_cast<unsigned>(option)) {}
  constexpr TNetURIOptions operator|(TNetURIOptions other) const {
    return FromBits(bits_ | other.bits_);
  }
  constexpr bool Contains(TNetURIOption option) const {
    return (bits_ & static_cast<unsigned>(option)) != 0;
  }

 private:
  static constexpr TNetURIOptions FromBits(unsigned bits) {
    TNetURIOptions options;
    options.bits_ = bits;
    return options;
  }
  unsigned bits_ = 0;
};

constexpr TNetURIOptions operator|(TNetURIOption a, TNetURIOption b) {
  return TNetURIOptions(a) | TNetURIOptions(b);
}

// A URL split into its parts. Parsing is lenient: it never fails, never validates and keeps
// every part exactly as written (no case folding, no percent-decoding, no port check). The
// fragment is cut off first, the authority ends at the first "/" or "?", and the last "@" in it
// ends the credentials.
// Text is handled byte by byte, which is exact for ASCII and UTF-8 URLs.
class TNetURI {
 public:
  TNetURI() = default;
  explicit TNetURI(std::string_view url);

  // Replaces every part by those of the given URL; backslashes become slashes first.
  void Parse(std::string_view url);

  // Builds a URL from the parts; raises ENetURIException when Protocol or Host is empty.
  std::string Compose(TNetURIOptions options = {}) const;

  // Stores the full composed form (with credentials and fragment) in FullText and returns the
  // form that is safe to send: without credentials and fragment.
  std::string AsText();

  // Percent-encodes a form value: space becomes "+", ASCII letters and digits stay, every other
  // byte becomes "%XX" with upper-case hexadecimal digits.
  static std::string EncodeFormValue(std::string_view value);

  std::string FullText;
  std::string Protocol;
  std::string Username;
  std::string Password;
  std::string Host;
  std::string Port;
  std::string Directory;  // up to and including the last "/" before the query
  std::string Resource;   // the last path segment
  std::string Query;      // with its leading "?" (or "=" when the URL has no "?")
  std::string Fragment;   // without the "#"
};

// The port a scheme's URLs mean when they name none: "443" for https (in any case), "80"
// for everything else.
std::string DefaultPort(std::string_view protocol);

// The port a URL names, or its scheme's default port.
std::string EffectivePort(const TNetURI& uri);

// Every "\" becomes "/".
std::string NormalizeSlashes(std::string_view text);

// Resolves a relative path against a base path: an absolute relative path wins, runs of the
// delimiter collapse, ".." removes a segment (never above the root), "." is kept as written,
// and a trailing delimiter is dropped unless the relative path ended with one or was empty.
std::string MergePath(std::string_view base, std::string_view relative, char delimiter = '/');

}  // namespace lumora::net
