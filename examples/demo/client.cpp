// Step 4: the client. Only the name under which it creates the sieve tells that it is remote.

#include "zv/remote/client.h"

#include <windows.h>

#include "sieve.h"
#include "steps.h"
#include "zv/io/memory.h"

namespace Demo {
namespace {

/// Called on the thread that is waiting for `FindPrimes` to return.
struct Collector : Faces<Listener> {
  void OnPrime(std::uint32_t prime) override {
    primes.Append(BaseString::FromFormat(L" %u", prime));
  }

  BaseString primes;
};

bool IsRefused(const BaseString& class_name) {
  try {
    Object::CreateObject<BaseFace>(class_name);
    return false;
  } catch (const Error& error) {
    return error.HasCode(ErrorCode::kAccessRefused);
  }
}

}  // namespace

void CallServer(const BaseString& port_name) {
  using Object::Remote::ClientName;

  const auto sieve = Object::CreateObject<Sieve>(ClientName(port_name, Sieve::kClassId));
  const std::uint32_t process = sieve->GetProcessId();
  Report(BaseString::FromFormat(L"created a sieve in process %u over %s", process, port_name),
         process != GetCurrentProcessId());

  const auto collector = Make<Collector>();
  const std::uint32_t count = sieve->FindPrimes(20, collector);
  Report(BaseString::FromFormat(L"  it called back with %u primes:%s", count, collector->primes),
         count == 8 && collector->primes == L" 2 3 5 7 11 13 17 19");

  Report(L"  the server's policy refuses any other class",
         IsRefused(ClientName(port_name, Io::Memory::kFileClassId)));
}

}  // namespace Demo
