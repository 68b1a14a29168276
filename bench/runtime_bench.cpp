/*
 * Measures two basic costs of the runtime: creating an object by its class id, against COM
 * creating one of its own, and growing a `Binary` by small appends, against `std::vector`. Objects
 * are released as soon as they are created, so each time covers a whole life.
 */
#include <comcat.h>
#include <objbase.h>

#include <vector>

#include "support/bench.h"
#include "support/bytes.h"
#include "zv/io/memory.h"
#include "zv/runtime/create_object.h"

namespace {

void CreateByClassId() {
  constexpr int kObjects = 2000;
  // The baseline needs COM on this thread. It is set up outside the timed part.
  bench::Require(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const auto ours = [] {
    for (int i = 0; i < kObjects; ++i) Object::CreateObject<Io::File>(Io::Memory::kFileClassId);
  };
  const auto com = [] {
    for (int i = 0; i < kObjects; ++i) {
      IUnknown* object = nullptr;
      bench::Require(SUCCEEDED(CoCreateInstance(CLSID_StdComponentCategoriesMgr, nullptr,
                                                CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&object))));
      object->Release();
    }
  };
  bench::Compare("create-by-class-id", bench::kMicroseconds, kObjects, ours, com);
  CoUninitialize();
}

void BinaryAppend() {
  constexpr std::size_t kTotal = 64 << 20;
  const Binary piece = test::Noise(4096);
  const auto ours = [&] {
    Binary all;
    while (all.size() < kTotal) all += piece;
    // Each side makes 64 MiB / 4,096 = 16,384 appends. Comparing the last byte checks the end of
    // the result at little cost.
    bench::Require(all.end()[-1] == piece.end()[-1]);
  };
  const auto vector = [&] {
    std::vector<std::uint8_t> all;
    while (all.size() < kTotal) all.insert(all.end(), piece.begin(), piece.end());
    bench::Require(all.back() == piece.end()[-1]);
  };
  bench::Compare("binary-append", bench::kMilliseconds, 1, ours, vector);
}

}  // namespace

void bench::Run() {
  CreateByClassId();
  BinaryAppend();
}
