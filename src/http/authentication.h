// Answering authentication challenges: the authentication objects (the Basic scheme is the one
// built in), the registry that maps a scheme name from a challenge to an authentication class,
// and the manager that remembers finished authentications per URL.
//
// The HTTP client drives an authentication object through its steps: it sets the credentials,
// hands it the challenge lines of a 401 or 407 reply (TakeChallenges) and calls Advance until
// the answer is Retry (send the request again with HeaderValue) or GiveUp; NeedCredentials
// means the program must supply a user name and password first.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "http/header_list.h"
#include "http/uri.h"
#include "transport/component.h"
#include "transport/net_exceptions.h"

namespace lumora::net {

enum TNetAuthWhatsNext : uint8_t { NeedCredentials = 0, Retry = 1, GiveUp = 2 };

class TNetAuthentication {
 public:
  TNetAuthentication();
  virtual ~TNetAuthentication() = default;
  TNetAuthentication(const TNetAuthentication&) = delete;
  TNetAuthentication& operator=(const TNetAuthentication&) = delete;

  // Runs WhatNext; an answer of Retry completes the current step, so Step moves on.
  TNetAuthWhatsNext Advance();
  virtual TNetAuthWhatsNext WhatNext() = 0;
  // The number of steps the scheme needs.
  virtual int StepCount() const { return 0; }
  // Back to the first step.
  virtual void Restart() {}
  // The value of the "Authorization" (or "Proxy-Authorization") request line.
  virtual std::string HeaderValue() = 0;
  // Whether the scheme needs the connection kept between its steps.
  virtual bool KeepsConnection() const = 0;

  // Stored as the "Username" and "Password" entries of Parameters.
  std::string Username() const { return Parameters.ValueOf("username"); }
  virtual void SetUsername(const std::string& username) {
    Parameters.SetValueOf("Username", username);
  }
  std::string Password() const { return Parameters.ValueOf("password"); }
  virtual void SetPassword(const std::string& password) {
    Parameters.SetValueOf("Password", password);
  }

  // Keeps a copy of the challenge lines of a reply.
  void TakeChallenges(const TNetHeaderList& challenges);
  // The first challenge line that begins with the scheme name (case matters); empty if none.
  std::string ChallengeFor(std::string_view scheme) const;

  int Step = 0;
  TNetHeaderList Parameters;
  std::unique_ptr<TNetHeaderList> Challenges;  // created by the first TakeChallenges
};

class TNetBasicAuthentication : public TNetAuthentication {
 public:
  TNetBasicAuthentication() { Step = 0; }

  // Reads the "Basic" challenge's parameters (realm="...") into Parameters and Realm; at the
  // first step asks for credentials unless a user name is set, at the second gives up.
  TNetAuthWhatsNext WhatNext() override;
  int StepCount() const override { return 1; }
  void Restart() override { Step = 0; }
  // "Basic " and the Base64 form of user name, ":" and password.
  std::string HeaderValue() override;
  bool KeepsConnection() const override { return false; }

  std::string Realm;
};

// A class reference for authentication classes: its name and how to make one.
struct TNetAuthenticationClassInfo {
  std::string ClassName;
  std::function<std::unique_ptr<TNetAuthentication>()> Create;
};
using TNetAuthenticationClass = const TNetAuthenticationClassInfo*;

// The class reference of an authentication class (one per class, for the program's life).
template <class TAuthenticationClass>
TNetAuthenticationClass AuthenticationClassOf(const char* className) {
  static const TNetAuthenticationClassInfo kInfo{
      className, [] { return std::make_unique<TAuthenticationClass>(); }};
  return &kInfo;
}
TNetAuthenticationClass BasicAuthenticationClass();

class ENetAlreadyRegisteredAuthenticationMethod : public ENetException {
 public:
  using ENetException::ENetException;
};

// The scheme registry; "Basic" is registered from the start. Names compare ignoring case.
// Raises ENetAlreadyRegisteredAuthenticationMethod for a name registered before.
void RegisterScheme(const std::string& name, TNetAuthenticationClass authenticationClass);
// The class registered under the name, or null.
TNetAuthenticationClass FindSchemeClass(std::string_view name);

// A finished authentication remembered for a URL: the URL (without credentials and fragment)
// and a copy of the authentication's parameters.
class TNetAuthenticationItem {
 public:
  TNetURI URI;
  TNetHeaderList Params;
};

// Keeps the authentications the HTTP client hands over when they are finished.
class TNetAuthenticationManager : public TNetBaseComponent {
 public:
  void AddAuthentication(const TNetAuthentication& authentication, const TNetURI& uri);
  const std::vector<std::unique_ptr<TNetAuthenticationItem>>& Authentications() const {
    return authentications_;
  }

 private:
  std::vector<std::unique_ptr<TNetAuthenticationItem>> authentications_;
};

}  // namespace lumora::net
