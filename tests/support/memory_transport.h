#pragma once

// A transport within the process, which fails on demand. Both ends use the real remote layer.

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

/// Since the process started.
int CountConnections();
int CountMessages();
/// The ends that have not been closed.
int CountOpenChannels();

}  // namespace test::memory
