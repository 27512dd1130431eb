// SHA-256 throughput of the system's crypto library (libcrypto on Linux, CNG on Windows): the
// digest the installer computes over every checked download, fed in the pieces a download
// arrives in.
//
//   crypto_bench [MIB]   (default 256)
//
// Prints MiB/s for pieces of 32 KiB (a block of the download) and of 1 MiB, best of 3 runs each.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "transport/crypto.h"

namespace {

double BestMiBPerSecond(const std::vector<char>& data, std::size_t piece) {
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    lumora::net::TSha256 hash;
    for (std::size_t at = 0; at < data.size(); at += piece) {
      hash.Update(data.data() + at, std::min(piece, data.size() - at));
    }
    const lumora::net::TSha256Digest digest = hash.Finish();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (digest[0] == 0x100) std::puts("");  // keeps the digest from being optimised away
    best = std::max(best, double(data.size()) / (1 << 20) / seconds);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const long mib = argc > 1 ? std::atol(argv[1]) : 256;
  if (mib <= 0) {
    std::fprintf(stderr, "usage: crypto_bench [MIB]\n");
    return 2;
  }
  std::vector<char> data(std::size_t(mib) << 20);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = char(i * 2654435761u >> 24);
  try {
    for (std::size_t piece : {std::size_t(32) << 10, std::size_t(1) << 20}) {
      std::printf("SHA-256 of %ld MiB in pieces of %zu KiB: %.0f MiB/s\n", mib, piece >> 10,
                  BestMiBPerSecond(data, piece));
    }
  } catch (const lumora::net::ENetCryptoError& error) {
    std::fprintf(stderr, "crypto_bench: %s\n", error.what());
    return 1;
  }
  return 0;
}
