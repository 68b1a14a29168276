#include <windows.h>

#include <string>

#include "property_store.h"
#include "zv/runtime/unique_handle.h"

namespace {

constexpr char kTag[] = "props";
constexpr DWORD kLongestValueName = 16383;

using Key = UniqueHandle<HKEY, RegCloseKey>;

template <class T>
T LoadNumber(const Binary& bytes) {
  T number;
  bytes.CopyTo(&number, sizeof(number));
  return number;
}

Value Decode(DWORD type, const Binary& bytes) {
  switch (type) {
    case REG_DWORD:
      return Value(LoadNumber<std::uint32_t>(bytes));
    case REG_QWORD:
      return Value(LoadNumber<Handle>(bytes));
    case REG_SZ:
    case REG_EXPAND_SZ: {
      // The stored text need not end with a NUL.
      std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
      bytes.CopyTo(text.data(), text.size() * sizeof(wchar_t));
      return Value(BaseString(text.c_str()));
    }
    default:
      return Value(bytes);
  }
}

LSTATUS Encode(HKEY key, const BaseString& name, const Value& value) {
  const auto store = [&](DWORD type, const void* bytes, std::size_t size) {
    return RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(bytes),
                          static_cast<DWORD>(size));
  };
  switch (value.type()) {
    case Value::Type::kNumber: {
      const std::uint32_t number = value.GetNumber(kTag);
      return store(REG_DWORD, &number, sizeof(number));
    }
    case Value::Type::kHandle: {
      const Handle handle = value.GetHandle(kTag);
      return store(REG_QWORD, &handle, sizeof(handle));
    }
    case Value::Type::kString: {
      const BaseString text = value.GetString(kTag);
      return store(REG_SZ, text.c_str(), (text.length() + 1) * sizeof(wchar_t));
    }
    default: {
      const Binary bytes = value.GetBinary(kTag);
      return store(REG_BINARY, bytes.data(), bytes.size());
    }
  }
}

/// Opens its key for each operation, so it always sees the registry as it is.
class RegistryStore : public Properties::Store {
 public:
  RegistryStore(const BaseString& path, bool read_only)
      : path_(BaseString(L"SOFTWARE\\") + path), read_only_(read_only) {}

  std::vector<BaseString> List() const override {
    std::vector<BaseString> names;
    const Key key = Open(KEY_QUERY_VALUE);
    std::wstring name(kLongestValueName + 1, L'\0');
    for (DWORD index = 0; key; ++index) {
      DWORD length = kLongestValueName + 1;
      const LSTATUS status =
          RegEnumValueW(key.get(), index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
      if (status == ERROR_NO_MORE_ITEMS) break;
      Check(status);
      names.emplace_back(name.c_str());
    }
    return names;
  }

  Value Find(const BaseString& name) const override {
    const Key key = Open(KEY_QUERY_VALUE);
    if (!key) return {};
    Binary bytes;
    DWORD type = REG_NONE;
    DWORD size = sizeof(Handle);
    LSTATUS status = ERROR_MORE_DATA;
    while (status == ERROR_MORE_DATA) {
      BYTE* const buffer = bytes.PrepareWriting(size);
      status = RegQueryValueExW(key.get(), name.c_str(), nullptr, &type, buffer, &size);
    }
    return Exists(status) ? Decode(type, bytes.Slice(0, size)) : Value();
  }

  void Set(const BaseString& name, const Value& value) override {
    if (read_only_) throw Error::WithLayer(ErrorCode::kAccessRefused);
    if (value.empty()) {
      if (const Key key = Open(KEY_SET_VALUE)) Exists(RegDeleteValueW(key.get(), name.c_str()));
      return;
    }
    Key key;
    Check(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                          key.Receive(), nullptr));
    Check(Encode(key.get(), name, value));
  }

 private:
  void Check(LSTATUS status) const {
    if (status != ERROR_SUCCESS) throw Error::FromSystemError(status, path_);
  }

  /// Throws for every failure but absence.
  bool Exists(LSTATUS status) const {
    if (status == ERROR_FILE_NOT_FOUND) return false;
    Check(status);
    return true;
  }

  /// No handle when the key does not exist.
  Key Open(REGSAM access) const {
    Key key;
    Exists(RegOpenKeyExW(HKEY_LOCAL_MACHINE, path_.c_str(), 0, access, key.Receive()));
    return key;
  }

  const BaseString path_;
  const bool read_only_;
};

}  // namespace

void PersistentProperties::Open(const BaseString& path, bool read_only) {
  store_ = std::make_shared<RegistryStore>(path, read_only);
}
