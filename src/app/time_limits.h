// How long a request of the window may wait on the catalogue server. Each request gets a limit
// for its connect and one for every wait on data, so that no server can keep the window waiting
// for ever. Both can be changed from the environment, in milliseconds:
//   LUMORA_CONNECT_TIMEOUT_MS   the connect (default 15000)
//   LUMORA_READ_TIMEOUT_MS      each wait for data (default 30000)
#pragma once

namespace lumora::net {
class TNetCustomHTTP;
}  // namespace lumora::net

namespace lumora::app {

struct TimeLimits {
  int ConnectMs = 15000;
  int ReadMs = 30000;

  // The defaults, with what the environment sets in their place.
  static TimeLimits FromEnvironment();
};

// Gives a client the limits.
void ApplyTimeLimits(net::TNetCustomHTTP& http, const TimeLimits& limits);

}  // namespace lumora::app
