#include <algorithm>

#include "factories.h"
#include "zv/io/memory.h"
#include "zv/runtime/critical_section.h"
#include "zv/runtime/factory.h"

namespace Io {
namespace Memory {
namespace {

class FileImpl : public Faces<File> {
 public:
  std::uint32_t GetCapabilities() override { return kReadable | kWritable; }

  std::uint64_t GetSize() override {
    const std::lock_guard lock(mutex_);
    return content_.size();
  }

  void SetSize(std::uint64_t size) override {
    const std::lock_guard lock(mutex_);
    content_.SetSize(size);
  }

  Binary Read(std::uint64_t position, std::uint32_t count) override {
    const std::lock_guard lock(mutex_);
    return content_.Slice(position, count);
  }

  void Write(std::uint64_t position, const Binary& data) override {
    // As on a disk file, writing nothing anywhere leaves the size alone.
    if (data.empty()) return;
    const std::lock_guard lock(mutex_);
    const std::uint64_t old_size = content_.size();
    if (position == 0 && data.size() >= old_size) {
      content_ = data;
      return;
    }
    // `position` is in there for a sum that wraps: it is then too large by itself, and refused.
    const std::uint64_t size = std::max({old_size, position, position + data.size()});
    std::uint8_t* const bytes = content_.PrepareWriting(size, true);
    if (position > old_size) std::fill(bytes + old_size, bytes + position, 0);
    std::copy(data.begin(), data.end(), bytes + position);
  }

  void Flush() override {}

 private:
  CriticalSection mutex_;  // Guards content_.
  Binary content_;
};

struct MemoryFactory : Object::TableFactory<> {
  MemoryFactory() { Offer<FileImpl>(kFileClassId); }
};

}  // namespace
}  // namespace Memory

FacePtr<BaseFace> MakeMemoryFactory() { return Object::MakeFactory<Memory::MemoryFactory>(); }

}  // namespace Io
