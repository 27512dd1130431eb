#include "app/failures.h"

#include <new>
#include <optional>

#include "app/download_meter.h"
#include "app/text.h"
#include "http/http_client.h"
#include "rtl/conversions.h"
#include "rtl/stream.h"
#include "transport/net_exceptions.h"
#include "transport/net_stack.h"
#include "transport/ssl_exceptions.h"

namespace lumora::app {

namespace {

std::u16string Seconds(int ms) {
  return Wide(std::to_string((ms + 999) / 1000)) + u" 秒";
}

// A library message of several lines as one line of text.
std::u16string OneLine(std::string message) {
  for (char& c : message) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return Wide(message);
}

std::u16string SocketReason(int number, const std::string& message) {
  switch (number) {
    case net::kErrorConnectionRefused:
      return u"无法连接到服务器: 服务器拒绝了连接";
    case net::kErrorHostNotFound:
      return u"无法连接到服务器: 找不到服务器";
    case net::kErrorTimedOut:
      return u"服务器没有及时响应";
    default:
      return u"网络错误: " + OneLine(message);
  }
}

std::u16string StatusReason(int code, const std::exception& error, const std::u16string& subject) {
  const std::u16string status = Wide(error.what());
  if (code == 404 || code == 410) {
    return u"服务器上没有" + subject + u" (" + status + u")";
  }
  return u"服务器回复了错误 (" + status + u")";
}

// The status or socket error number an error carries, 0 for the others.
int CodeOf(const std::exception&) {
  return 0;
}
int CodeOf(const net::ENetProtocolReplyError& error) {
  return error.ReplyErrorCode();
}
int CodeOf(const net::ENetSocketError& error) {
  return error.LastError();
}
int CodeOf(const net::ENetConnectException& error) {
  return error.LastError();
}

// One entry of the classification: an error of class T is of kind kKind.
template <typename T, FailureKind kKind>
std::optional<Failure> KindOf(const std::exception& error) {
  const auto* typed = dynamic_cast<const T*>(&error);
  if (typed == nullptr) return std::nullopt;
  return Failure{kKind, CodeOf(*typed)};
}

}  // namespace

EDownloadFailed IncompleteDownload(std::int64_t received, std::int64_t announced) {
  std::u16string text = u"下载未完成: 服务器在传送途中断开了连接, 只收到 " + SizeText(received);
  if (announced >= 0) text += u" (共 " + SizeText(announced) + u")";
  return EDownloadFailed(Narrow(text + u". 没有保存任何文件."));
}

EDownloadRefused EmptyDownload() {
  return EDownloadRefused("下载失败: 服务器发来的安装程序是空的 (0 字节), 没有保存.");
}

EDownloadRefused TooLargeDownload(std::int64_t announced) {
  return EDownloadRefused(Narrow(u"下载失败: 服务器声明的文件大小 " + SizeText(announced) +
                                 u" 超出了安装程序的上限 " + SizeText(kLargestSetupProgram) +
                                 u"."));
}

EDownloadFailed MismatchedContinuation(std::int64_t held, const std::string& contentRange) {
  const std::string range =
      contentRange.empty() ? "(无)" : rtl::EscapeControlCharacters(contentRange);
  return EDownloadFailed(Narrow(u"下载失败: 服务器续传的内容与已收到的 " + SizeText(held) +
                                u" 对不上 (Content-Range: " + Wide(range) + u"), 没有保存."));
}

EFolderUnwritable UnsavableDownload(const std::string& folder) {
  return EFolderUnwritable("无法在文件夹 \"" + folder +
                           "\" 中保存安装程序. 请检查这个文件夹是否存在并且可以写入.");
}

EFolderUnwritable UnusableInstallFolders(const std::vector<std::u16string>& causes) {
  std::u16string text = u"无法使用安装目录:";
  for (const std::u16string& cause : causes) text += u"\r\n" + cause;
  return EFolderUnwritable(Narrow(text + u"\r\n没有下载任何文件."));
}

EFolderUnwritable NoRoomForDownload(const std::string& folder, std::int64_t needed,
                                    std::int64_t free) {
  return EFolderUnwritable(Narrow(u"磁盘空间不足: 安装程序需要 " + SizeText(needed) +
                                  u", 文件夹 \"" + Wide(folder) + u"\" 所在的磁盘只有 " +
                                  SizeText(free) + u" 可用. 没有保存任何文件."));
}

Failure Classify(const std::exception& error) {
  // Most derived classes first: the first entry whose class the error is of decides.
  using Entry = std::optional<Failure> (*)(const std::exception&);
  static constexpr Entry kEntries[] = {
      KindOf<EDownloadCancelled, FailureKind::kCancelled>,
      KindOf<ERequestAbandoned, FailureKind::kAbandoned>,
      KindOf<EDownloadRefused, FailureKind::kRefused>,
      KindOf<EFolderUnwritable, FailureKind::kFolderUnwritable>,
      KindOf<EDownloadFailed, FailureKind::kDownloadFailed>,
      KindOf<net::ENetConnectTimeout, FailureKind::kConnectTimeout>,
      KindOf<net::ENetReadTimeout, FailureKind::kReadTimeout>,
      KindOf<net::ENetHTTPProtocolException, FailureKind::kHttpStatus>,
      KindOf<net::ENetConnClosedGracefully, FailureKind::kClosedByPeer>,
      KindOf<net::ENetNoDataToRead, FailureKind::kNoDataToRead>,
      KindOf<net::ENetSocketError, FailureKind::kSocketError>,
      KindOf<net::ENetConnectException, FailureKind::kConnectFailed>,
      KindOf<net::ENetOpenSSLError, FailureKind::kSecureChannel>,
      KindOf<std::bad_alloc, FailureKind::kOutOfMemory>,
      KindOf<rtl::EOutOfMemory, FailureKind::kOutOfMemory>,
  };
  for (const Entry entry : kEntries) {
    if (const std::optional<Failure> failure = entry(error)) return *failure;
  }
  return {};
}

std::u16string FailureReason(const std::exception& error, const std::u16string& subject,
                             const TimeLimits& limits) {
  const Failure failure = Classify(error);
  switch (failure.kind) {
    case FailureKind::kConnectTimeout:
      return u"服务器没有及时响应: " + Seconds(limits.ConnectMs) + u"内未能连接到服务器";
    case FailureKind::kReadTimeout:
      return u"服务器没有及时响应: 等待了 " + Seconds(limits.ReadMs) + u", 仍未收到数据";
    case FailureKind::kHttpStatus:
      return StatusReason(failure.code, error, subject);
    case FailureKind::kClosedByPeer:
      return u"服务器没有发完回复就断开了连接";
    case FailureKind::kSocketError:
    case FailureKind::kConnectFailed:
      return SocketReason(failure.code, error.what());
    case FailureKind::kSecureChannel:
      return u"无法建立安全连接: " + OneLine(error.what());
    case FailureKind::kOutOfMemory:
      return u"内存不足";
    default:
      return MessageOf(error);
  }
}

}  // namespace lumora::app
