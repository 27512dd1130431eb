// The ways a request of the window can end early, and what the user is told about each.
#pragma once

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/time_limits.h"

namespace lumora::app {

// The user answered Yes to cancelling the download; raised at the next step of the transfer.
class EDownloadCancelled : public std::runtime_error {
 public:
  EDownloadCancelled() : std::runtime_error("download cancelled") {}
};

// The window was closed while a request waited; nothing is left to tell.
class ERequestAbandoned : public std::runtime_error {
 public:
  ERequestAbandoned() : std::runtime_error("request abandoned: the window was closed") {}
};

// A failed download explained in the user's words.
class EDownloadFailed : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The body ended before its announced length (or, with none, the connection broke off).
EDownloadFailed IncompleteDownload(std::int64_t received, std::int64_t announced);
// A reply of 0 bytes: there is no setup program to save.
EDownloadFailed EmptyDownload();
// An announced length larger than a setup program is ever allowed to be in memory.
EDownloadFailed TooLargeDownload(std::int64_t announced);
// The setup program could not be written into folder.
EDownloadFailed UnsavableDownload(const std::string& folder);
// No installation folder can be used; causes holds one line per folder tried.
EDownloadFailed UnusableInstallFolders(const std::vector<std::u16string>& causes);
// The volume of folder has free bytes where needed are wanted.
EDownloadFailed NoRoomForDownload(const std::string& folder, std::int64_t needed,
                                  std::int64_t free);

// The most a setup program may be: it is held whole in memory before it is saved.
constexpr std::int64_t kLargestSetupProgram = std::int64_t{2} << 30;

// Why a request failed, in the user's words. `subject` names what was asked for, such as
// "这个版本的说明", for a reply that says the server has no such thing.
std::u16string FailureReason(const std::exception& error, const std::u16string& subject,
                             const TimeLimits& limits);

}  // namespace lumora::app
