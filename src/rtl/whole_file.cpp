#include "rtl/whole_file.h"

#include "rtl/buffered_output_stream.h"
#include "rtl/file_system.h"

namespace lumora::rtl {

std::string PartialFileName(const std::string& path) {
  return path + ".part";
}

bool WriteWholeFile(const std::string& path, const std::function<bool(TStream&)>& write) {
  const std::string partial = PartialFileName(path);
  try {
    bool complete;
    {
      TFileStream file(partial, fmCreate);
      TBufferedOutputStream buffered(file);
      complete = write(buffered);
      if (complete) buffered.Flush();
    }
    if (!complete) {
      DeleteFile(partial);
      return false;
    }
    if (!RenameFile(partial, path)) {
      throw EFCreateError("Cannot create file \"" + path + "\". " + LastSystemErrorText());
    }
    return true;
  } catch (...) {
    DeleteFile(partial);
    throw;
  }
}

}  // namespace lumora::rtl
