/*
 * Opens a client connection and closes the transport again if any step fails. OpenConnection
 * installs a socket handler when none is set, then resets read state, opens the transport,
 * attaches any intercept, reports the connected status and fires OnConnected, in that order.
 * OpenReadAllClose chains connect, ReadAll and CloseConnection, and closes on both paths.
 */
#include "transport/tcp_client.h"

namespace lumora::net {

TNetTCPClient::TNetTCPClient() = default;
TNetTCPClient::~TNetTCPClient() = default;

void TNetTCPClient::FireConnected() {
  if (OnConnected) OnConnected(this);
}

void TNetTCPClient::OpenConnection(int timeout) {
  if (!IOHandler()) {
    auto handler = std::make_unique<TNetIOHandlerSocket>();
    handler->OnStatus = OnStatus;
    AdoptIOHandler(std::move(handler));
  } else if (IOHandler()->IsOpen()) {
    throw ENetAlreadyConnected("Already connected.");
  }
  try {
    IOHandler()->PrepareTransport();
    IOHandler()->Deadline = Deadline;
    // Drops bytes and the graceful-close flag left from an earlier connection.
    ResetReadState();
    IOHandler()->OpenClient(Host(), Port(), BoundIP, BoundPort, BoundPortMin, BoundPortMax,
                            timeout);
    if (Intercept()) Intercept()->AttachConnection(this);
    ReportStatus(hsConnected, Host());
    FireConnected();
  } catch (...) {
    // Only the transport is closed; the handler stays in place.
    CloseTransportOnly();
    throw;
  }
}

std::string TNetTCPClient::OpenReadAllClose() {
  OpenConnection(kSystemConnectTimeout);
  std::string all;
  try {
    all = ReadAll();
  } catch (...) {
    CloseConnection();
    throw;
  }
  CloseConnection();
  return all;
}

}  // namespace lumora::net
