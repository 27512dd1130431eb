#include "app/setup_file.h"

#include <memory>

#include "rtl/file_system.h"

namespace lumora::app {

std::string PartialFileName(const std::string& path) {
  return path + ".part";
}

void SaveWholeFile(rtl::TMemoryStream& buffer, const std::string& path) {
  const std::string partial = PartialFileName(path);
  try {
    {
      rtl::TFileStream file(partial, rtl::fmCreate);
      buffer.SetPosition(0);
      file.WriteBuffer(buffer.Memory(), buffer.Size());
    }
    if (!rtl::RenameFile(partial, path)) {
      throw rtl::EFCreateError("Cannot create file \"" + path + "\". " +
                               rtl::LastSystemErrorText());
    }
  } catch (...) {
    rtl::DeleteFile(partial);
    throw;
  }
}

}  // namespace lumora::app
