/*
 * Creates the backend bitmap first and then binds the canvas to it, relying on native_ being
 * declared before canvas_.
 */
#include "platform/bitmap.h"

namespace lumora::platform {

Bitmap::Bitmap(int width, int height)
    : width_(width),
      height_(height),
      native_(backend::CreateBitmap(width, height)),
      canvas_(*native_) {}

}  // namespace lumora::platform
