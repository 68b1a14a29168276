#pragma once

#include "zv/io/stream.h"

namespace Io::Net {

/// A connected byte stream, for one thread at a time. It also has the face `Io::Source`, whose
/// `Read` waits for the next bytes. Every wait for the network can be interrupted.
struct Socket : Sink {
  using Base = Sink;
  static constexpr wchar_t kId[] = L"IID_Io::Net::Socket";
};

/// A socket whose bytes travel through another.
struct FilteringSocket : Socket {
  using Base = Socket;
  static constexpr wchar_t kId[] = L"IID_Io::Net::FilteringSocket";

  virtual FacePtr<Socket> GetInner() = 0;
};

}  // namespace Io::Net
