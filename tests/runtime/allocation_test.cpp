// Watches and fails the C heap, through the import slots of this program and the two DLLs.

#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "support/test.h"
#include "zv/io/memory.h"

namespace test {
namespace {

template <class T>
T* At(HMODULE module, std::size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(module) + offset);
}

/// Makes every module's calls of `original` go to `replacement`.
void Redirect(void* original, void* replacement) {
  for (const wchar_t* name :
       {static_cast<const wchar_t*>(nullptr), L"zvbase.dll", L"infzv2.dll", L"libstdc++-6.dll"}) {
    const HMODULE module = GetModuleHandleW(name);
    const auto* headers = At<IMAGE_NT_HEADERS>(module, At<IMAGE_DOS_HEADER>(module, 0)->e_lfanew);
    const auto& table = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IAT];
    void** const slots = At<void*>(module, table.VirtualAddress);
    DWORD protection = 0;
    VirtualProtect(slots, table.Size, PAGE_READWRITE, &protection);
    std::replace(slots, slots + table.Size / sizeof(void*), original, replacement);
    VirtualProtect(slots, table.Size, protection, &protection);
  }
}

class HeapSpy {
 public:
  HeapSpy() {
    Redirect(Real("malloc"), reinterpret_cast<void*>(&Allocate));
    Redirect(Real("free"), reinterpret_cast<void*>(&Free));
  }
  ~HeapSpy() {
    Redirect(reinterpret_cast<void*>(&Allocate), Real("malloc"));
    Redirect(reinterpret_cast<void*>(&Free), Real("free"));
  }

  static inline int allocations = 0;
  static inline std::size_t largest_allowed = SIZE_MAX;
  /// How many blocks still had the secret in them when they were freed.
  static inline int secrets_freed = 0;
  static constexpr std::string_view kSecret = "s3cr3t!!";

 private:
  static void* Real(const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"msvcrt.dll"), name));
  }

  static void* Allocate(std::size_t size) {
    ++allocations;
    if (size > largest_allowed) return nullptr;
    return reinterpret_cast<void* (*)(std::size_t)>(Real("malloc"))(size);
  }

  static void Free(void* block) {
    if (!block) return;
    const std::string_view content(static_cast<char*>(block), _msize(block));
    secrets_freed += content.find(kSecret) != std::string_view::npos;
    reinterpret_cast<void (*)(void*)>(Real("free"))(block);
  }
};

TEST(Allocation, QueriesAndCopiesAllocateNothing) {
  const auto file = Object::CreateObject<Io::File>(Io::Memory::kFileClassId);
  const Value value(BaseString(L"text"));
  const HeapSpy spy;
  const int before = spy.allocations;
  const bool answered = Query<Io::DataAccessor>(file) && !Query<Io::Sink>(file);
  const BaseString copy = Value(value).GetString("test");
  const int after_copies = spy.allocations;
  const BaseString other = L"other";
  const int after_new_text = spy.allocations;
  EXPECT_TRUE(answered);
  EXPECT_EQ(after_copies, before);
  EXPECT_EQ(after_new_text, before + 1);
}

TEST(Allocation, BlocksAreWipedBeforeTheyAreFreed) {
  const HeapSpy spy;
  {
    NarrowString text(spy.kSecret);
    text.AppendChars('x', 100);
    text.Clear();
    Binary bytes = Bytes(spy.kSecret);
    bytes += bytes;
    bytes.SetSize(1);
  }
  EXPECT_EQ(spy.secrets_freed, 0);
  std::vector<char> unwiped(spy.kSecret.begin(), spy.kSecret.end());
  unwiped = std::vector<char>(1);
  EXPECT_EQ(spy.secrets_freed, 1);
}

TEST(Allocation, AFailedAllocationLeavesTheValueIntact) {
  BaseString text = L"kept";
  Binary bytes = Noise(3000);
  const HeapSpy spy;
  HeapSpy::largest_allowed = 4000;
  EXPECT_EQ(CodeOf([&] { text.Reserve(5000, false); }), DWORD{ERROR_NOT_ENOUGH_MEMORY});
  EXPECT_EQ(CodeOf([&] { bytes.SetSize(5000, false); }), DWORD{ERROR_NOT_ENOUGH_MEMORY});
  EXPECT_EQ(text, L"kept");
  EXPECT_EQ(bytes, Noise(3000));
  bytes += Bytes("fits only without room to grow");
  HeapSpy::largest_allowed = SIZE_MAX;
}

}  // namespace
}  // namespace test
