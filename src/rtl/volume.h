// What a folder's volume allows before anything is written to it: room and file creation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace lumora::rtl {

// The bytes the current user can still write on the volume that holds folder; none when the
// system cannot tell (the folder does not exist, say).
std::optional<std::int64_t> FreeSpace(const std::string& folder);

// Why no new file can be created in folder, in the system's words; none when one can. Tried
// with a file of a name of its own, removed again at once.
std::optional<std::string> WhyFilesCannotBeCreatedIn(const std::string& folder);

}  // namespace lumora::rtl
