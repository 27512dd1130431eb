#include "app/failures.h"

#include <cstdlib>
#include <new>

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

// The socket error number in a message such as "Socket Error # 10061\r\nConnection refused.".
int SocketErrorNumber(const std::string& message) {
  const auto mark = message.find("# ");
  if (mark == std::string::npos) return 0;
  return std::atoi(message.c_str() + mark + 2);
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

std::u16string StatusReason(const net::ENetHTTPProtocolException& error,
                            const std::u16string& subject) {
  const std::u16string status = Wide(error.what());
  if (error.ReplyErrorCode() == 404 || error.ReplyErrorCode() == 410) {
    return u"服务器上没有" + subject + u" (" + status + u")";
  }
  return u"服务器回复了错误 (" + status + u")";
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

std::u16string FailureReason(const std::exception& error, const std::u16string& subject,
                             const TimeLimits& limits) {
  if (dynamic_cast<const net::ENetConnectTimeout*>(&error) != nullptr) {
    return u"服务器没有及时响应: " + Seconds(limits.ConnectMs) + u"内未能连接到服务器";
  }
  if (dynamic_cast<const net::ENetReadTimeout*>(&error) != nullptr) {
    return u"服务器没有及时响应: 等待了 " + Seconds(limits.ReadMs) + u", 仍未收到数据";
  }
  if (const auto* status = dynamic_cast<const net::ENetHTTPProtocolException*>(&error)) {
    return StatusReason(*status, subject);
  }
  if (dynamic_cast<const net::ENetConnClosedGracefully*>(&error) != nullptr) {
    return u"服务器没有发完回复就断开了连接";
  }
  if (const auto* socket = dynamic_cast<const net::ENetSocketError*>(&error)) {
    return SocketReason(socket->LastError(), socket->what());
  }
  if (dynamic_cast<const net::ENetConnectException*>(&error) != nullptr) {
    return SocketReason(SocketErrorNumber(error.what()), error.what());
  }
  if (dynamic_cast<const net::ENetOpenSSLError*>(&error) != nullptr) {
    return u"无法建立安全连接: " + OneLine(error.what());
  }
  if (dynamic_cast<const std::bad_alloc*>(&error) != nullptr ||
      dynamic_cast<const rtl::EOutOfMemory*>(&error) != nullptr) {
    return u"内存不足";
  }
  return MessageOf(error);
}

}  // namespace lumora::app
