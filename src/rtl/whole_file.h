// Writing a file so that its path only ever holds a whole one.
#pragma once

#include <functional>
#include <string>

#include "rtl/stream.h"

namespace lumora::rtl {

// The temporary name a file is written under before it is renamed into place.
std::string PartialFileName(const std::string& path);

// Lets write fill a temporary file beside path, through a write buffer so that pieces of any
// size cost little, and renames it onto path (replacing an older file) when write returns true.
// When write returns false or raises, the temporary file is removed and path is left as it was.
// Returns what write returned; a rename that fails raises EFCreateError "Cannot create file "%s".
// %s". A device or pipe at path (/dev/null, say) is written directly instead, and stays.
bool WriteWholeFile(const std::string& path, const std::function<bool(TStream&)>& write);

}  // namespace lumora::rtl
