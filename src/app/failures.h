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

// A download refused by its checks: the catalogue entry, its signature, or the bytes against the
// entry's size and hash. Nothing refused is saved or run.
class EDownloadRefused : public EDownloadFailed {
 public:
  using EDownloadFailed::EDownloadFailed;
};

// The setup program could not be written into the installation folder.
class EFolderUnwritable : public EDownloadFailed {
 public:
  using EDownloadFailed::EDownloadFailed;
};

// The body ended before its announced length (or, with none, the connection broke off).
EDownloadFailed IncompleteDownload(std::int64_t received, std::int64_t announced);
// A reply of 0 bytes: there is no setup program to save.
EDownloadRefused EmptyDownload();
// An announced length larger than a setup program is ever allowed to be in memory.
EDownloadRefused TooLargeDownload(std::int64_t announced);
// A partial reply whose range (the Content-Range value given) does not continue the `held`
// bytes already received of the same file.
EDownloadFailed MismatchedContinuation(std::int64_t held, const std::string& contentRange);
// The setup program could not be written into folder.
EFolderUnwritable UnsavableDownload(const std::string& folder);
// No installation folder can be used; causes holds one line per folder tried.
EFolderUnwritable UnusableInstallFolders(const std::vector<std::u16string>& causes);
// The volume of folder has free bytes where needed are wanted.
EFolderUnwritable NoRoomForDownload(const std::string& folder, std::int64_t needed,
                                    std::int64_t free);

// The most a setup program may be: it is held whole in memory before it is saved.
constexpr std::int64_t kLargestSetupProgram = std::int64_t{2} << 30;

// Why a request failed, in the user's words. `subject` names what was asked for, such as
// "这个版本的说明", for a reply that says the server has no such thing.
std::u16string FailureReason(const std::exception& error, const std::u16string& subject,
                             const TimeLimits& limits);

}  // namespace lumora::app
