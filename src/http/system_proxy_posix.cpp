/*
 * Outside Windows, the system's proxy for a URL is just the process environment, read curl's way.
 */
#include "http/system_proxy.h"

namespace lumora::net {

std::optional<TProxySetting> SystemProxyFor(const std::string& url,
                                            const std::optional<std::string>& noProxy) {
  return ProxyFromEnvironment(url, ProcessEnvironment, noProxy);
}

}  // namespace lumora::net
