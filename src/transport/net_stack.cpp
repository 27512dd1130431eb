/*
 * Socket-stack helpers: socket error numbers become text and ENetSocketError, IPv4 addresses
 * convert between four bytes and dotted text, and host names resolve, with dotted quads and
 * localhost answered without a lookup. One process-wide stack, made by StackClass, lives while at
 * least one TNetStackUser exists; creation and destruction run under a mutex, but ProcessStack
 * reads the pointer without it and gives null when no user lives. A fixed-capacity socket handle
 * array and the socket list factory complete the file.
 */
#include "transport/net_stack.h"

#include <mutex>

#include "rtl/conversions.h"
#include "rtl/convert_error.h"
#include "transport/net_exceptions.h"

namespace lumora::net {
namespace {

// Unlisted numbers give empty text, so SocketErrorText still shows the number with an empty second
// line.
const char* ErrorMessage(int errorNumber) {
  switch (errorNumber) {
    case 10004:
      return "Interrupted system call.";
    case 10009:
      return "Bad file number.";
    case 10013:
      return "Access denied.";
    case 10014:
      return "Bad address.";
    case 10022:
      return "Invalid argument.";
    case 10024:
      return "Too many open files.";
    case 10035:
      return "Operation would block. ";
    case 10036:
      return "Operation now in progress.";
    case 10037:
      return "Operation already in progress.";
    case 10038:
      return "Socket operation on non-socket.";
    case 10039:
      return "Destination address required.";
    case 10040:
      return "Message too long.";
    case 10041:
      return "Protocol wrong type for socket.";
    case 10042:
      return "Bad protocol option.";
    case 10043:
      return "Protocol not supported.";
    case 10044:
      return "Socket type not supported.";
    case 10045:
      return "Operation not supported on socket.";
    case 10046:
      return "Protocol family not supported.";
    case 10047:
      return "Address family not supported by protocol family.";
    case 10048:
      return "Address already in use.";
    case 10049:
      return "Cannot assign requested address.";
    case 10050:
      return "Network is down.";
    case 10051:
      return "Network is unreachable.";
    case 10052:
      return "Net dropped connection or reset.";
    case 10053:
      return "Software caused connection abort.";
    case 10054:
      return "Connection reset by peer.";
    case 10055:
      return "No buffer space available.";
    case 10056:
      return "Socket is already connected.";
    case 10057:
      return "Socket is not connected.";
    case 10058:
      return "Cannot send or receive after socket is closed.";
    case 10059:
      return "Too many references, cannot splice.";
    case 10060:
      return "Connection timed out.";
    case 10061:
      return "Connection refused.";
    case 10062:
      return "Too many levels of symbolic links.";
    case 10063:
      return "File name too long.";
    case 10064:
      return "Host is down.";
    case 10065:
      return "No route to host.";
    case 10066:
      return "Directory not empty";
    case 11001:
      return "Host not found.";
    default:
      return "";
  }
}

// Splits off the text before the first '.', leaving the rest (all of it when there is none).
std::string SplitOffPart(std::string& rest) {
  size_t dot = rest.find('.');
  std::string part = rest.substr(0, dot);
  rest = dot == std::string::npos ? std::string() : rest.substr(dot + 1);
  return part;
}

// Guards stack_users and process_stack; stack_users counts live TNetStackUser objects.
std::mutex stack_lock;
int stack_users = 0;
std::unique_ptr<TNetStack> process_stack;

}  // namespace

TNetServeFileProc ServeFileHandler = nullptr;

TNetStack::TNetStack() = default;
TNetStack::~TNetStack() = default;

std::string TNetStack::FirstLocalAddress() {
  return LocalAddressList()[0];
}

// The list is created once and refilled on every call, so the same object is returned with current
// contents.
rtl::TStringList& TNetStack::LocalAddressList() {
  if (!local_addresses_) local_addresses_ = std::make_unique<rtl::TStringList>();
  FillLocalAddresses();
  return *local_addresses_;
}

std::string TNetStack::SocketErrorText(int errorNumber) {
  // Example: 10061 gives "Socket Error # 10061\r\nConnection refused.".
  return rtl::Format("Socket Error # %d\r\n%s", errorNumber, ErrorMessage(errorNumber));
}

std::string TNetStack::AddressToText(const TNetIPv4Address& address) {
  return rtl::Format("%u.%u.%u.%u", address[0], address[1], address[2], address[3]);
}

TNetIPv4Address TNetStack::TextToAddress(const std::string& text) {
  std::string rest = text;
  TNetIPv4Address address{};
  for (uint8_t& byte : address) byte = uint8_t(rtl::StrToInt(SplitOffPart(rest)));
  return address;
}

// Returns false when result is not -1. On -1 the error is stored in lastError_; true means it was
// one of ignored, otherwise RaiseSocketErrorFor throws and the call does not return.
bool TNetStack::RaiseIfSocketError(int result, std::initializer_list<int> ignored) {
  if (result != -1) return false;
  lastError_ = LastSocketError();
  for (int number : ignored) {
    if (number == lastError_) return true;
  }
  RaiseSocketErrorFor(lastError_);
}

void TNetStack::RaiseSocketErrorFor(int errorNumber) {
  throw ENetSocketError(errorNumber, SocketErrorText(errorNumber));
}

TSocket TNetStack::AllocateSocketHandle(int type, int protocol) {
  TSocket handle = NewSocket(kAddressFamilyIPv4, type, protocol);
  if (handle == kInvalidSocket) throw ENetInvalidSocket("Cannot allocate socket.");
  return handle;
}

std::string TNetStack::ResolveHostName(const std::string& host) {
  // The name is matched case-insensitively, so "localhost" also maps to loopback.
  if (rtl::SameText(host, "LOCALHOST")) return "127.0.0.1";
  if (IsDottedQuad(host)) return host;
  return HostAddressByName(host);
}

// Exactly four non-empty, all-digit parts of at most 255 pass: "1.2.3" fails on an empty fourth
// part, and "1.2.3.4.5" fails because its fourth part "4.5" holds a dot. Leading zeros pass.
// Checking the value inside the digit loop stops a long run of digits before it can overflow.
bool TNetStack::IsDottedQuad(const std::string& text) {
  std::string rest = text;
  std::string parts[4];
  for (int i = 0; i < 3; ++i) parts[i] = SplitOffPart(rest);
  parts[3] = rest;
  for (const std::string& part : parts) {
    if (part.empty()) return false;
    int value = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
      if (value > 255) return false;
    }
  }
  return true;
}

TNetStack* ProcessStack() {
  return process_stack.get();
}

TNetStackUser::TNetStackUser() {
  std::lock_guard lock(stack_lock);
  // Only the first user creates the stack; later ones just count.
  if (stack_users == 0) process_stack = StackClass();
  ++stack_users;
}

TNetStackUser::~TNetStackUser() {
  std::lock_guard lock(stack_lock);
  // The last user destroys the stack, so pointers taken from ProcessStack become invalid then.
  if (--stack_users == 0) process_stack.reset();
}

void TNetSocketArray::Add(TSocket handle) {
  // Refuses once count_ has reached kMaxHandles.
  if (count_ > kMaxHandles - 1) throw ENetStackSetSizeExceeded("Set Size Exceeded.");
  handles_[size_t(count_++)] = handle;
}

TSocket TNetSocketArray::Item(int index) const {
  if (index < 0 || index >= count_) throw ENetStackSetSizeExceeded("Set Size Exceeded.");
  return handles_[size_t(index)];
}

// Removes the first match by moving the last handle into its slot and zeroing the vacated one, so
// order is not kept; a handle not present is ignored.
void TNetSocketArray::Remove(TSocket handle) {
  for (int i = 0; i < count_; ++i) {
    if (handles_[size_t(i)] == handle) {
      handles_[size_t(i)] = handles_[size_t(count_ - 1)];
      handles_[size_t(count_ - 1)] = 0;
      --count_;
      return;
    }
  }
}

std::unique_ptr<TNetSocketList> TNetSocketList::CreateSocketList() {
  return SocketListClass();
}

}  // namespace lumora::net
