// Saving a downloaded setup program so that a file at its path is always a whole one.
#pragma once

#include <string>

#include "rtl/stream.h"
#include "rtl/whole_file.h"

namespace lumora::app {

using rtl::PartialFileName;

// Writes the whole buffer to path: first to a temporary file in the same folder, which is
// renamed into place only once every byte is written. On any failure the temporary file is
// removed, no file appears at path, and the error is raised.
void SaveWholeFile(rtl::TMemoryStream& buffer, const std::string& path);

}  // namespace lumora::app
