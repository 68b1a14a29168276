#pragma once

namespace test {

/// While it lives, zvbase.dll calls `replacement` instead of a function that it imports: for the
/// failures and the tokens that Windows cannot be asked to produce.
class ImportHook {
 public:
  template <class Function>
  ImportHook(const char* name, Function* replacement)
      : slot_(FindSlot(name)), original_(Exchange(reinterpret_cast<void*>(replacement))) {}
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;
  ~ImportHook() { Exchange(original_); }

 private:
  static void** FindSlot(const char* name);
  void* Exchange(void* function) const;

  void** const slot_;
  void* const original_;
};

}  // namespace test
