// Cookies kept between runs in the classic tab-separated cookie file, one cookie a line:
//   domain <TAB> include-subdomains <TAB> path <TAB> secure <TAB> expiry <TAB> name <TAB> value
// include-subdomains and secure are TRUE or FALSE, expiry is seconds since 1970 (UTC), 0 for
// a cookie that lasts as long as the program. Lines starting with "#" are comments, except
// that a "#HttpOnly_" prefix before the domain marks a cookie line.
#pragma once

#include <string>
#include <string_view>

#include "http/cookies.h"

namespace lumora::net {

// Adds the cookies of the file text to the manager. A line that is not a well-formed cookie
// line raises ENetException naming the line, and nothing of the text is added then.
void LoadCookieJar(TNetCookieManager& manager, std::string_view text);

// The manager's unexpired cookies as file text.
std::string CookieJarText(TNetCookieManager& manager);

}  // namespace lumora::net
