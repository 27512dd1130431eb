// Colour values and the fixed table of system colours.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace lumora::platform {

constexpr TColor SystemColor(int index) {
  return static_cast<TColor>(0xFF000000u | index);
}

constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);

constexpr TColor clBlack = 0x000000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clWhite = 0xFFFFFF;
// No colour: a stroke or fill in it is left out.
constexpr TColor clNone = 0x1FFFFFFF;

constexpr int GetRValue(std::uint32_t rgb) {
  return rgb & 0xFF;
}
constexpr int GetGValue(std::uint32_t rgb) {
  return (rgb >> 8) & 0xFF;
}
constexpr int GetBValue(std::uint32_t rgb) {
  return (rgb >> 16) & 0xFF;
}
constexpr TColor RGB(int r, int g, int b) {
  return r | (g << 8) | (b << 16);
}

// Resolves a system colour to the 0x00BBGGRR value the desktop gives it (backend.h); a plain
// colour is returned unchanged.
std::uint32_t ColorToRGB(TColor color);

// A system colour in the classic desktop scheme, for desktops that have no colours of their
// own; 0 for an index outside the table.
std::uint32_t ClassicSystemColor(int index);

}  // namespace lumora::platform
