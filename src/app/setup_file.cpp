#include "app/setup_file.h"

namespace lumora::app {

void SaveWholeFile(rtl::TMemoryStream& buffer, const std::string& path) {
  rtl::WriteWholeFile(path, [&buffer](rtl::TStream& file) {
    file.WriteBuffer(buffer.Memory(), buffer.Size());
    return true;
  });
}

}  // namespace lumora::app
