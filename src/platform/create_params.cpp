/*
 * Picks a frame width from the style bits: a sizing frame (4) wins over a thin border (1), and a
 * style with neither gets 0.
 */
#include "platform/create_params.h"

namespace lumora::platform {

namespace {
constexpr int kThinBorder = 1;
constexpr int kSizingFrame = 4;
}  // namespace

int FrameWidth(const TCreateParams& params) {
  if (params.Style & WS_THICKFRAME) return kSizingFrame;
  if (params.Style & WS_BORDER) return kThinBorder;
  return 0;
}

}  // namespace lumora::platform
