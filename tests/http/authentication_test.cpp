// Base64 encoding and decoding, the Basic authentication steps, the scheme registry and the
// authentication manager.
#include "http/authentication.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "http/encoder.h"
#include "http/header_info.h"

namespace lumora::net {
namespace {

std::string Encode(std::string_view text) {
  return TNetEncoder::EncodeTextWith<TNetEncoderMIME>(text);
}

TEST(Base64Test, EncodesAndDecodesTheStandardVectors) {
  struct Case {
    std::string text, encoded;
  };
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"},
                        {"user:pass word", "dXNlcjpwYXNzIHdvcmQ="}};
  const TNetDecoder4to3 decoder;
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.text), c.encoded) << c.text;
    EXPECT_EQ(decoder.DecodeText(c.encoded), c.text) << c.encoded;
  }
}

TEST(Base64Test, EveryByteValueRoundTripsOnOneLine) {
  std::string bytes;
  for (int i = 0; i < 256; ++i) bytes += char(i);
  const std::string encoded = Encode(bytes);
  EXPECT_EQ(encoded.size(), (256 + 2) / 3 * 4);
  EXPECT_EQ(encoded.find_first_of("\r\n"), std::string::npos);
  EXPECT_EQ(TNetDecoder4to3().DecodeText(encoded), bytes);
  // 57 bytes make a classic 76-character line, 58 bytes do not break it.
  EXPECT_EQ(Encode(std::string(57, 'x')).size(), 76u);
  EXPECT_EQ(Encode(std::string(58, 'x')), std::string(Encode(std::string(57, 'x'))) + "eA==");
}

TEST(Base64Test, EncodesPartOfAStream) {
  rtl::TStringStream source("skipabcdefgh");
  source.SetPosition(4);
  TNetEncoderMIME encoder;
  EXPECT_EQ(encoder.EncodeStream(source, 3), "YWJj");
  EXPECT_EQ(encoder.EncodeStream(source, TNetEncoder::kEncodeAll), "ZGVmZ2g=");
  EXPECT_EQ(encoder.EncodeStream(source, TNetEncoder::kEncodeAll), "");
  for (const auto& [count, message] : {std::pair<int64_t, const char*>{4, "Uneven size in Encode."},
                                       {-3, "Negative size in Encode."}}) {
    try {
      encoder.EncodeStream(source, count);
      ADD_FAILURE() << "count " << count << " accepted";
    } catch (const ENetException& e) {
      EXPECT_STREQ(e.what(), message);
    }
  }
}

TEST(Base64Test, DecodingRefusesMalformedText) {
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"Zm9", "Uneven size in DecodeToStream."},
      {"Zm9v!A==", "Invalid character (code 33) at offset 4 in DecodeToStream."},
      // A fill character only completes the final group.
      {"Zg==Zm9v", "Invalid character (code 61) at offset 2 in DecodeToStream."},
      {"Zg=A", "Invalid character (code 61) at offset 2 in DecodeToStream."},
      {"Zm9\xC3", "Invalid character (code 195) at offset 3 in DecodeToStream."},
  };
  for (const Case& c : cases) {
    rtl::TStringStream destination;
    try {
      TNetDecoder4to3().DecodeToStream(c.text, destination);
      ADD_FAILURE() << c.text << " decoded";
    } catch (const ENetException& e) {
      EXPECT_EQ(e.what(), c.message) << c.text;
    }
    EXPECT_EQ(destination.DataString(), "") << c.text;
  }
}

TEST(BasicAuthenticationTest, HeaderValueEncodesUserAndPassword) {
  TNetBasicAuthentication basic;
  EXPECT_EQ(basic.HeaderValue(), "Basic Og==");  // just the ":"
  basic.SetUsername("Aladdin");
  EXPECT_EQ(basic.HeaderValue(), "Basic " + Encode("Aladdin:"));
  basic.SetPassword("open sesame");
  EXPECT_EQ(basic.HeaderValue(), "Basic QWxhZGRpbjpvcGVuIHNlc2FtZQ==");
  EXPECT_EQ(basic.Username(), "Aladdin");
  EXPECT_EQ(basic.Parameters.Lines(),
            (std::vector<std::string>{"Username: Aladdin", "Password: open sesame"}));
}

TEST(BasicAuthenticationTest, StepsThroughAChallenge) {
  struct Case {
    std::vector<std::string> challenges;
    std::string username;
    int step;
    TNetAuthWhatsNext expected;
    std::string realm;
  };
  const Case cases[] = {
      {{"Basic realm=\"files\""}, "ann", 0, Retry, "files"},
      {{"Basic realm=\"files\""}, "", 0, NeedCredentials, "files"},
      {{"Basic realm=\"files\""}, "ann", 1, GiveUp, "files"},
      {{"Basic realm=\"files\""}, "ann", 2, Retry, "files"},
      // Another scheme's line is skipped; the Basic line need not be the first.
      {{"Digest realm=\"d\", nonce=\"1\"", "Basic realm=\"b\", charset=\"UTF-8\""},
       "ann",
       0,
       Retry,
       "b"},
      {{"Basic"}, "ann", 0, Retry, ""},
      {{"Negotiate"}, "", 0, NeedCredentials, ""},
  };
  for (const Case& c : cases) {
    TNetBasicAuthentication basic;
    basic.SetUsername(c.username);
    TNetHeaderList challenges;
    for (const std::string& line : c.challenges) challenges.Add(line);
    basic.TakeChallenges(challenges);
    basic.Step = c.step;
    EXPECT_EQ(basic.WhatNext(), c.expected) << c.challenges.back() << " step " << c.step;
    EXPECT_EQ(basic.Realm, c.realm) << c.challenges.back();
  }
}

TEST(BasicAuthenticationTest, AdvanceMovesOnAfterRetryUntilItGivesUp) {
  TNetBasicAuthentication basic;
  TNetHeaderList challenges;
  challenges.Add("Basic realm=\"files\"");
  basic.TakeChallenges(challenges);
  EXPECT_EQ(basic.Advance(), NeedCredentials);
  EXPECT_EQ(basic.Step, 0);
  basic.SetUsername("ann");
  EXPECT_EQ(basic.Advance(), Retry);
  EXPECT_EQ(basic.Step, basic.StepCount());
  // The same credentials were refused: there is nothing more to try.
  EXPECT_EQ(basic.Advance(), GiveUp);
  basic.Restart();
  EXPECT_EQ(basic.Advance(), Retry);
  EXPECT_EQ(basic.ChallengeFor("basic"), "");  // the scheme name's case matters here
}

TEST(BasicAuthenticationTest, RecordsWriteTheAuthorizationLines) {
  TNetRequestHeaderInfo request;
  request.Username = "ann";
  request.Password = "pw";
  request.WriteToLines();
  EXPECT_EQ(request.HeaderLines.FindName("Authorization"), -1);  // no credentials by default
  request.BasicAuthentication = true;
  request.WriteToLines();
  EXPECT_EQ(request.HeaderLines.Lines().back(), "Authorization: Basic " + Encode("ann:pw"));
  ASSERT_NE(request.Authenticator, nullptr);
  // Once made, the authenticator answers, whatever the fields say later.
  request.Authenticator->SetPassword("other");
  request.Password = "ignored";
  request.WriteToLines();
  EXPECT_EQ(request.HeaderLines.ValueOf("Authorization"), "Basic " + Encode("ann:other"));

  TNetProxyConnectionInfo proxy;
  proxy.ProxyUsername = "pat";
  proxy.ProxyPassword = "secret";
  TNetHeaderList lines;
  proxy.WriteProxyLines(lines);
  EXPECT_TRUE(lines.Empty());
  proxy.BasicAuthentication = true;
  proxy.WriteProxyLines(lines);
  EXPECT_EQ(lines.Lines(),
            (std::vector<std::string>{"Proxy-Authorization: Basic " + Encode("pat:secret")}));
}

TEST(SchemeRegistryTest, FindsBasicIgnoringCaseAndRefusesASecondRegistration) {
  EXPECT_EQ(FindSchemeClass("basic"), BasicAuthenticationClass());
  EXPECT_EQ(FindSchemeClass("BASIC"), BasicAuthenticationClass());
  EXPECT_EQ(FindSchemeClass("Digest"), nullptr);
  EXPECT_EQ(FindSchemeClass(""), nullptr);
  auto created = FindSchemeClass("Basic")->Create();
  EXPECT_NE(dynamic_cast<TNetBasicAuthentication*>(created.get()), nullptr);
  try {
    RegisterScheme("bAsIc", BasicAuthenticationClass());
    ADD_FAILURE() << "registered twice";
  } catch (const ENetAlreadyRegisteredAuthenticationMethod& e) {
    EXPECT_STREQ(e.what(),
                 "This authentication method is already registered with class name "
                 "TNetBasicAuthentication.");
  }
  EXPECT_EQ(FindSchemeClass("Basic"), BasicAuthenticationClass());
}

TEST(AuthenticationManagerTest, RemembersTheUrlWithoutCredentialsAndTheParameters) {
  TNetAuthenticationManager manager;
  TNetBasicAuthentication basic;
  basic.SetUsername("ann");
  basic.SetPassword("secret");
  manager.AddAuthentication(basic, TNetURI("http://ann:secret@srv:8080/dir/a.php?x=1#top"));
  ASSERT_EQ(manager.Authentications().size(), 1u);
  const TNetAuthenticationItem& item = *manager.Authentications()[0];
  EXPECT_EQ(item.URI.Username, "");
  EXPECT_EQ(item.URI.Password, "");
  EXPECT_EQ(item.URI.Fragment, "");
  EXPECT_EQ(item.URI.Host, "srv");
  EXPECT_EQ(item.URI.Directory + item.URI.Resource + item.URI.Query, "/dir/a.php?x=1");
  EXPECT_EQ(item.Params.ValueOf("Username"), "ann");
}

}  // namespace
}  // namespace lumora::net
