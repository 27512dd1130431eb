// Window-creation parameters: the styles a form asks for before its native window exists.
#pragma once

#include <cstdint>

namespace lumora::platform {

constexpr std::uint32_t WS_POPUP = 0x80000000u;
constexpr std::uint32_t WS_BORDER = 0x00800000u;
constexpr std::uint32_t WS_SYSMENU = 0x00080000u;
constexpr std::uint32_t WS_THICKFRAME = 0x00040000u;
constexpr std::uint32_t CS_DROPSHADOW = 0x00020000u;

struct TCreateParams {
  std::uint32_t Style = 0;
  std::uint32_t ExStyle = 0;
  std::uint32_t WindowClassStyle = 0;
};

struct TOSVersion {
  int Major = 0;
  int Minor = 0;
};

// The version of the operating system the program runs on.
TOSVersion OSVersion();

// Width in pixels of the frame a window with these styles draws around its client area.
int FrameWidth(const TCreateParams& params);

}  // namespace lumora::platform
