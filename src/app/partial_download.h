// What a download that did not finish leaves for the next run: the bytes received, in a file
// beside the setup program's place whose name ends in ".partial" (never the setup program's
// own name, so it is never taken for a whole one or started), and a note beside it
// (".partial.info") with what continuing it needs: the URL without credentials, the validator
// and the whole length.
#pragma once

#include <optional>
#include <string>

#include "app/resumable_download.h"

namespace lumora::rtl {
class TMemoryStream;
}  // namespace lumora::rtl

namespace lumora::app {

// The file that holds the bytes kept for the setup program at path.
std::string PartialDownloadName(const std::string& path);

// When the bytes kept for path were fetched from url and can be continued, loads them into
// the empty buffer and returns where to continue. Otherwise removes whatever is kept (a note
// that cannot be read, another URL, a length that does not fit) and returns nothing; `why`
// then says what was wrong, for the log (empty when nothing was kept).
std::optional<ResumePoint> TakeUpPartial(const std::string& path, const std::string& url,
                                         rtl::TMemoryStream& buffer, std::string& why);

// Keeps the bytes in buffer for a later run, when they can be continued; returns whether they
// were kept. What was kept before is replaced, or removed when nothing can be kept.
bool KeepPartial(const std::string& path, const std::string& url, const ResumePoint& point,
                 rtl::TMemoryStream& buffer);

// Removes what is kept for path.
void RemovePartial(const std::string& path);

}  // namespace lumora::app
