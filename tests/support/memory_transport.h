#pragma once

// A transport within the process, which fails on demand. Both ends use the real remote layer. As
// with the real transports, a client's hello is answered by the server thread that is to serve it.

#include <cstdint>

#include "zv/remote/transport.h"

namespace test::memory {

/// As a server's port, or a client's. Clients with different names are strangers to each other.
BaseString PortName(const BaseString& server = L"s", const BaseString& client = {});

/// The calling thread's next `Send`, or `Receive`, throws "send-failed" or "receive-failed".
void FailNextSend();
void FailNextReceive();

/// Makes the channels that are accepted from now on offer this watch object.
void OfferWatchObject(const FacePtr<Mt::Blocker>& watch_object);
/// While it lasts, a server thread that has answered a client's hello waits for it before it waits
/// for the channel's first request. The client's `Connect` has returned by then.
void HoldGreetings(const FacePtr<Mt::Blocker>& hold);
/// While it lasts, a server thread whose channel the client has closed waits for it before its
/// `Receive` reports the end, as a thread that notices late. The channel tells at once that its
/// peer has gone.
void HoldEnds(const FacePtr<Mt::Blocker>& hold);

/// Since the process started.
int CountConnections();
int CountMessages();
/// The ends that have not been closed.
int CountOpenChannels();

}  // namespace test::memory
