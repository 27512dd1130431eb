#include "rtl/whole_file.h"

#include <exception>
#include <memory>
#include <random>

#include "rtl/buffered_output_stream.h"
#include "rtl/conversions.h"
#include "rtl/file_system.h"

namespace lumora::rtl {

std::string PartialFileName(const std::string& path) {
  return path + ".part";
}

namespace {

constexpr int kPartialNameAttempts = 8;

// Creates the temporary file exclusively, so that nothing already at its name (left by a
// crash, or a link planted to send the write elsewhere) is ever opened or removed; other names
// beside it are tried instead, and when none can be created the first failure is raised.
// partial receives the name used.
std::unique_ptr<TFileStream> CreatePartialFile(const std::string& path, std::string& partial) {
  partial = PartialFileName(path);
  std::random_device random;
  std::exception_ptr firstFailure;
  for (int attempt = 1; attempt <= kPartialNameAttempts; ++attempt) {
    try {
      return std::make_unique<TFileStream>(partial, fmCreateExclusive);
    } catch (const EFCreateError&) {
      if (!firstFailure) firstFailure = std::current_exception();
    }
    partial = path + "." + IntToHex(random(), 8) + ".part";
  }
  std::rethrow_exception(firstFailure);
}

// A device or pipe takes the bytes as they come: there is no file there to keep whole, and a
// temporary file renamed onto its name would put a plain file in its place.
bool WriteToDevice(const std::string& path, const std::function<bool(TStream&)>& write) {
  TFileStream device(path, fmOpenWrite);
  TBufferedOutputStream buffered(device);
  const bool complete = write(buffered);
  if (complete) buffered.Flush();
  return complete;
}

}  // namespace

bool WriteWholeFile(const std::string& path, const std::function<bool(TStream&)>& write) {
  if (DeviceExists(path)) return WriteToDevice(path, write);
  std::string partial;
  std::unique_ptr<TFileStream> file = CreatePartialFile(path, partial);
  try {
    bool complete;
    {
      TBufferedOutputStream buffered(*file);
      complete = write(buffered);
      if (complete) buffered.Flush();
      file.reset();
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
    file.reset();
    DeleteFile(partial);
    throw;
  }
}

}  // namespace lumora::rtl
