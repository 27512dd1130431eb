// Pictures through the system's image codecs: PNG in, device-independent bitmaps out, and
// bitmaps saved as PNG.
// The codec headers use the system's colour macros, which windows_api.h undefines: they come
// first.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// The stream interfaces, which need windows.h.
#include <objidl.h>
// The codecs, which need both.
#include <gdiplus.h>

#include <cstring>
#include <memory>

#include "platform/win32/native.h"

namespace lumora::platform {

namespace {

// Pictures larger than this on either side are refused before any memory is committed.
constexpr UINT kLargestSide = 8192;

HBITMAP TopDownBitmap(int width, int height, void** bits) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, bits, nullptr, 0);
}

struct StreamRelease {
  void operator()(IStream* stream) const { stream->Release(); }
};

}  // namespace

void StartPictureCodecs() {
  static const bool kStarted = [] {
    Gdiplus::GdiplusStartupInput input;
    ULONG_PTR token = 0;
    return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
  }();
  if (!kStarted) throw std::runtime_error("Could not start the picture codecs");
}

std::optional<Picture> DecodePicture(std::span<const std::uint8_t> encoded, bool premultiplied) {
  StartPictureCodecs();
  if (encoded.empty() || encoded.size() > UINT_MAX) return std::nullopt;
  // The stream must outlive the image decoded from it.
  std::unique_ptr<IStream, StreamRelease> stream(
      SHCreateMemStream(encoded.data(), static_cast<UINT>(encoded.size())));
  if (!stream) return std::nullopt;
  std::unique_ptr<Gdiplus::Bitmap> image(Gdiplus::Bitmap::FromStream(stream.get()));
  if (!image || image->GetLastStatus() != Gdiplus::Ok) return std::nullopt;
  const UINT width = image->GetWidth();
  const UINT height = image->GetHeight();
  if (width == 0 || height == 0 || width > kLargestSide || height > kLargestSide) {
    return std::nullopt;
  }
  Gdiplus::Rect all(0, 0, static_cast<INT>(width), static_cast<INT>(height));
  Gdiplus::BitmapData pixels{};
  const auto format = premultiplied ? PixelFormat32bppPARGB : PixelFormat32bppARGB;
  if (image->LockBits(&all, Gdiplus::ImageLockModeRead, format, &pixels) != Gdiplus::Ok) {
    return std::nullopt;
  }
  void* bits = nullptr;
  HBITMAP bitmap = TopDownBitmap(static_cast<int>(width), static_cast<int>(height), &bits);
  if (bitmap != nullptr) {
    for (UINT row = 0; row < height; ++row) {
      std::memcpy(
          static_cast<std::uint8_t*>(bits) + std::size_t{row} * width * 4,
          static_cast<const std::uint8_t*>(pixels.Scan0) + std::ptrdiff_t{row} * pixels.Stride,
          std::size_t{width} * 4);
    }
  }
  image->UnlockBits(&pixels);
  if (bitmap == nullptr) return std::nullopt;
  return Picture{bitmap, static_cast<int>(width), static_cast<int>(height)};
}

bool SaveBitmapPng(HBITMAP bitmap, const std::string& path) {
  StartPictureCodecs();
  static const CLSID kPngEncoder = {
      0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
  Gdiplus::Bitmap image(bitmap, nullptr);
  if (image.GetLastStatus() != Gdiplus::Ok) return false;
  return image.Save(WideFromUtf8(path).c_str(), &kPngEncoder, nullptr) == Gdiplus::Ok;
}

}  // namespace lumora::platform
