#pragma once

#include "zv/runtime/base_string.h"

namespace Demo {

/// Serves sieves until standard input ends. Prints the name of each port once it listens there.
void RunServer();
/// Uses a sieve in the process that the port reaches.
void CallServer(const BaseString& port_name);
/// Packs and unpacks a document.
void RoundTripDocument();

/// Prints one step of the demo, and throws unless it came out right.
void Report(const BaseString& step, bool right);

}  // namespace Demo
