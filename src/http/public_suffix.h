// Public suffixes: the domains under which anyone may register a name ("com", "co.uk",
// "kawasaki.jp" and the like). A cookie set for one of them would go to every site below it.
//
// The rules are those of the public suffix list the system keeps, read once on first use; where
// the system has none, a small built-in list of the common suffixes stands in.
#pragma once

#include <string_view>

namespace lumora::net {

// Whether domain (a leading "." is ignored, letters compare without case) is a public suffix.
// A name of one label always is.
bool IsPublicSuffix(std::string_view domain);

}  // namespace lumora::net
