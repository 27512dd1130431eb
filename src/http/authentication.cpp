/*
 * Authentication objects read a reply's challenge lines and count their steps through Advance,
 * while WhatNext picks from Step whether to ask for credentials, send again or stop. A
 * process-wide registry under a mutex maps scheme names to class references and starts with Basic.
 * The manager keeps a copy of each finished authentication's URL and parameters.
 */
#include "http/authentication.h"

#include <mutex>

#include "http/encoder.h"
#include "rtl/conversions.h"

namespace lumora::net {

// ---- authentication -----------------------------------------------------------------------

TNetAuthentication::TNetAuthentication() = default;

TNetAuthWhatsNext TNetAuthentication::Advance() {
  const TNetAuthWhatsNext next = WhatNext();
  // Only Retry moves Step on: after NeedCredentials the same step runs again once credentials are
  // set.
  if (next == Retry) ++Step;
  return next;
}

void TNetAuthentication::TakeChallenges(const TNetHeaderList& challenges) {
  // The list is made on the first call; later calls replace its lines with the new reply's.
  if (!Challenges) Challenges = std::make_unique<TNetHeaderList>();
  Challenges->AssignLines(challenges);
}

std::string TNetAuthentication::ChallengeFor(std::string_view scheme) const {
  if (!Challenges) return {};
  for (const std::string& line : Challenges->Lines()) {
    if (line.compare(0, scheme.size(), scheme) == 0) return line;
  }
  return {};
}

// ---- basic --------------------------------------------------------------------------------

TNetAuthWhatsNext TNetBasicAuthentication::WhatNext() {
  std::string rest = ChallengeFor("Basic");
  const size_t blank = rest.find(' ');
  // Everything after the first blank is the parameter text; a challenge without a blank, or no
  // Basic challenge at all, gives no parameters.
  rest = blank == std::string::npos ? std::string() : rest.substr(blank + 1);
  while (!rest.empty()) {
    const size_t comma = rest.find(", ");
    std::string parameter = rest.substr(0, comma);
    rest = comma == std::string::npos ? std::string() : rest.substr(comma + 2);
    const size_t equals = parameter.find('=');
    // realm="x" becomes realm, the list's separator and "x", so ValueOf can find it by name.
    if (equals != std::string::npos) parameter.replace(equals, 1, Parameters.Separator);
    Parameters.Add(std::move(parameter));
  }
  const std::string realm = Parameters.ValueOf("realm");
  // The first and last characters are cut off, so realm="api" gives api; a value under two
  // characters gives an empty realm.
  Realm = realm.size() >= 2 ? realm.substr(1, realm.size() - 2) : std::string();

  switch (Step) {
    case 0:
      // Step 1 follows the first Retry: a challenge that comes again after the header was sent
      // ends the attempt with GiveUp.
      return Username().empty() ? NeedCredentials : Retry;
    case 1:
      return GiveUp;
    default:
      return Retry;
  }
}

std::string TNetBasicAuthentication::HeaderValue() {
  return "Basic " + TNetEncoder::EncodeTextWith<TNetEncoderMIME>(Username() + ":" + Password());
}

TNetAuthenticationClass BasicAuthenticationClass() {
  return AuthenticationClassOf<TNetBasicAuthentication>("TNetBasicAuthentication");
}

// ---- scheme registry ----------------------------------------------------------------------

namespace {

struct SchemeEntry {
  std::string name;
  TNetAuthenticationClass authentication_class;
};

class SchemeRegistry {
 public:
  SchemeRegistry() { schemes_.push_back({"Basic", BasicAuthenticationClass()}); }

  void Register(const std::string& name, TNetAuthenticationClass authenticationClass) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The message names the class already registered under that name, not the one being offered.
    if (const SchemeEntry* known = Find(name)) {
      throw ENetAlreadyRegisteredAuthenticationMethod(
          rtl::Format("This authentication method is already registered with class name %s.",
                      known->authentication_class->ClassName.c_str()));
    }
    schemes_.push_back({name, authenticationClass});
  }

  TNetAuthenticationClass ClassOf(std::string_view name) {
    std::lock_guard<std::mutex> lock(mutex_);
    const SchemeEntry* known = Find(name);
    return known != nullptr ? known->authentication_class : nullptr;
  }

 private:
  const SchemeEntry* Find(std::string_view name) const {
    for (const SchemeEntry& entry : schemes_) {
      if (rtl::SameText(entry.name, name)) return &entry;
    }
    return nullptr;
  }

  std::mutex mutex_;
  std::vector<SchemeEntry> schemes_;
};

SchemeRegistry& Schemes() {
  // Built on first use, and the language makes that construction thread-safe; Basic is present
  // before any lookup.
  static SchemeRegistry registry;
  return registry;
}

}  // namespace

void RegisterScheme(const std::string& name, TNetAuthenticationClass authenticationClass) {
  Schemes().Register(name, authenticationClass);
}

TNetAuthenticationClass FindSchemeClass(std::string_view name) {
  return Schemes().ClassOf(name);
}

// ---- manager ------------------------------------------------------------------------------

void TNetAuthenticationManager::AddAuthentication(const TNetAuthentication& authentication,
                                                  const TNetURI& uri) {
  auto item = std::make_unique<TNetAuthenticationItem>();
  TNetURI copy = uri;
  item->URI.Parse(copy.AsText());
  // Params is a copy, so later changes to the authentication's parameters do not reach the item;
  // each call appends an item, even for a URL already held.
  item->Params.AssignLines(authentication.Parameters);
  authentications_.push_back(std::move(item));
}

}  // namespace lumora::net
