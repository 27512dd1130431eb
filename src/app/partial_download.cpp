/*
 * Keeps the bytes of an unfinished download between runs and takes them up again. KeepPartial
 * writes the bytes and a three-line note beside the setup path; TakeUpPartial reads the note back
 * and loads the bytes only when the URL matches and the length is still short of the total,
 * deleting both files otherwise. RemovePartial deletes both files, and KeepPartial calls it first
 * so an old pair never outlives a new attempt.
 */
#include "app/partial_download.h"

#include <cstdint>
#include <exception>
#include <sstream>

#include "app/install_log.h"
#include "rtl/conversions.h"
#include "rtl/file_system.h"
#include "rtl/stream.h"
#include "rtl/whole_file.h"

namespace lumora::app {

namespace {

std::string NoteName(const std::string& path) {
  return PartialDownloadName(path) + ".info";
}

// The note: "url=", "validator=" and "total=" lines, in that order.
std::string WriteNote(const std::string& url, const ResumePoint& point) {
  return "url=" + LogSafe(url) + "\nvalidator=" + point.Validator +
         "\ntotal=" + std::to_string(point.Total) + "\n";
}

struct Note {
  std::string url;
  ResumePoint point;
};

std::optional<Note> ReadNote(const std::string& text) {
  std::istringstream lines(text);
  std::string url, validator, total;
  if (!std::getline(lines, url) || !std::getline(lines, validator) || !std::getline(lines, total) ||
      url.rfind("url=", 0) != 0 || validator.rfind("validator=", 0) != 0 ||
      total.rfind("total=", 0) != 0) {
    return std::nullopt;
  }
  // The offsets 4, 10 and 6 are the lengths of the "url=", "validator=" and "total=" prefixes
  // checked above.
  Note note{url.substr(4), ResumePoint{validator.substr(10), -1}};
  // A total that is not decimal becomes -1, which no held size is below, so such a note is later
  // discarded.
  note.point.Total = rtl::TryDecimalDigits(total.substr(6)).value_or(-1);
  // The same validator rule KeepPartial applies, so only notes it could have written are accepted.
  if (note.point.Validator.empty() || rtl::HoldsControlCharacter(note.point.Validator, false)) {
    return std::nullopt;
  }
  return note;
}

std::string ReadSmallFile(const std::string& path) {
  rtl::TStringStream text;
  rtl::TFileStream file(path, rtl::fmOpenRead);
  // A note is a few lines; anything longer is not one.
  if (file.Size() > 64 * 1024) return {};
  text.CopyFrom(file, 0);
  return text.DataString();
}

void WriteFile(const std::string& path, const void* data, std::int64_t size) {
  rtl::WriteWholeFile(path, [&](rtl::TStream& file) {
    file.WriteBuffer(data, size);
    return true;
  });
}

}  // namespace

std::string PartialDownloadName(const std::string& path) {
  return path + ".partial";
}

std::optional<ResumePoint> TakeUpPartial(const std::string& path, const std::string& url,
                                         rtl::TMemoryStream& buffer, std::string& why) {
  why.clear();
  const std::string data = PartialDownloadName(path);
  // With neither file present, `why` stays empty and nothing is logged.
  if (!rtl::FileExists(data) && !rtl::FileExists(NoteName(path))) return std::nullopt;
  try {
    const std::optional<Note> note =
        rtl::FileExists(NoteName(path)) ? ReadNote(ReadSmallFile(NoteName(path))) : std::nullopt;
    if (!note) {
      why = "its note is missing or cannot be read";
    } else if (note->url != LogSafe(url)) {
      why = "it was fetched from " + note->url;
    } else {
      buffer.LoadFromFile(data);
      buffer.SetPosition(buffer.Size());
      // For example, 3000 of 10000 bytes continues; 0 bytes, or 10000 of 10000, leaves nothing to
      // continue and is discarded.
      if (buffer.Size() > 0 && buffer.Size() < note->point.Total) return note->point;
      why = rtl::Format("it holds %lld bytes of %lld", (long long)buffer.Size(),
                        (long long)note->point.Total);
    }
  } catch (const std::exception& error) {
    why = error.what();
  }
  // Even after a load, the caller gets an empty buffer back on every refusal.
  buffer.Clear();
  RemovePartial(path);
  return std::nullopt;
}

bool KeepPartial(const std::string& path, const std::string& url, const ResumePoint& point,
                 rtl::TMemoryStream& buffer) {
  const std::int64_t held = buffer.Size();
  const bool continuable = held > 0 && !point.Validator.empty() && point.Total > held &&
                           !rtl::HoldsControlCharacter(point.Validator, false);
  RemovePartial(path);
  if (!continuable) return false;
  try {
    WriteFile(PartialDownloadName(path), buffer.Memory(), held);
    const std::string note = WriteNote(url, point);
    WriteFile(NoteName(path), note.data(), static_cast<std::int64_t>(note.size()));
    return true;
  } catch (const std::exception&) {
    // A failed second write must not leave the data file without its note.
    RemovePartial(path);
    return false;
  }
}

void RemovePartial(const std::string& path) {
  rtl::DeleteFile(PartialDownloadName(path));
  rtl::DeleteFile(NoteName(path));
}

}  // namespace lumora::app
