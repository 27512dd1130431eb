// A picture in memory with a canvas to draw on and pixels to read back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/canvas.h"

namespace lumora::platform {

class Bitmap {
 public:
  // A white picture of the given size.
  Bitmap(int width, int height);

  int Width() const { return width_; }
  int Height() const { return height_; }
  Canvas& GetCanvas() { return canvas_; }
  // The 0x00BBGGRR colour of a pixel; 0 outside the picture.
  std::uint32_t Pixel(int x, int y) const { return native_->Pixel(x, y); }
  bool SavePng(const std::string& path) const { return native_->SavePng(path); }

 private:
  int width_;
  int height_;
  std::unique_ptr<NativeBitmap> native_;
  Canvas canvas_;
};

}  // namespace lumora::platform
