/*
 * Chains connection intercepts: each intercept handles a call itself and forwards it to the
 * intercept it holds, if any. On receive the nested intercept filters the block before this one's
 * OnReceive; on send this one's OnSend runs before the nested one, so the two directions pass
 * through the chain in opposite orders. After each handler the stream is rewound to 0, so whoever
 * reads next sees the whole block.
 */
#include "transport/intercept.h"

namespace lumora::net {

void TNetConnectionIntercept::SetIntercept(TNetConnectionIntercept* intercept) {
  // Moves the free notification from the old intercept to the new one, so Notification can clear
  // the link if the nested intercept is destroyed.
  if (intercept == intercept_) return;
  if (intercept_) intercept_->RemoveFreeNotification(this);
  intercept_ = intercept;
  if (intercept_) intercept_->FreeNotification(this);
}

void TNetConnectionIntercept::Notification(TNetBaseComponent* component, TOperation operation) {
  // Clearing the link makes every Nested call skip the destroyed intercept.
  if (operation == TOperation::opRemove && component == intercept_) intercept_ = nullptr;
}

void TNetConnectionIntercept::NestedAttach(TNetTCPConnection* connection) {
  if (intercept_) intercept_->AttachConnection(connection);
}

void TNetConnectionIntercept::NestedDetach() {
  if (intercept_) intercept_->DetachConnection();
}

void TNetConnectionIntercept::NestedReceived(rtl::TStream& stream) {
  if (intercept_) intercept_->FilterReceived(stream);
}

void TNetConnectionIntercept::NestedOutgoing(rtl::TStream& stream) {
  if (intercept_) intercept_->FilterOutgoing(stream);
}

void TNetConnectionIntercept::AttachConnection(TNetTCPConnection* connection) {
  // Set before OnConnect so the handler can already read Connection().
  connection_ = connection;
  if (OnConnect) OnConnect(this);
  NestedAttach(connection);
}

void TNetConnectionIntercept::DetachConnection() {
  // Undoes AttachConnection in reverse order; the connection is cleared last so OnDisconnect still
  // sees it.
  NestedDetach();
  if (OnDisconnect) OnDisconnect(this);
  connection_ = nullptr;
}

void TNetConnectionIntercept::FilterReceived(rtl::TStream& stream) {
  NestedReceived(stream);
  if (OnReceive) OnReceive(this, stream);
  stream.SetPosition(0);
}

void TNetConnectionIntercept::FilterOutgoing(rtl::TStream& stream) {
  if (OnSend) OnSend(this, stream);
  stream.SetPosition(0);
  NestedOutgoing(stream);
}

}  // namespace lumora::net
