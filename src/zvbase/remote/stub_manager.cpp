#include "stub_manager.h"

#include <algorithm>
#include <utility>

namespace Object::Remote {
namespace {

using Entries = std::vector<FacePtr<StubObject>>;

Error Failure(const char* text_code) { return Error::WithInternalLayer(text_code, kErrorTag); }

Proxy::Target::Address OriginOf(const FacePtr<BaseFace>& object) {
  if (const auto proxy = Query<Proxy>(object)) {
    const FacePtr<Proxy::Target> target = proxy->GetBoundTarget();
    if (!target) throw Failure("prx-unbound");
    return target->GetTarget();
  }
  if (!Query<BaseFace>(object))
    throw Error::WithInternalLayer("Cast<%s>", kErrorTag, BaseFace::kId);
  return {0, reinterpret_cast<std::uintptr_t>(object->GetIdentity())};
}

FacePtr<StubObject>* FindInterface(Entries& entries, const BaseString& interface_id) {
  for (FacePtr<StubObject>& entry : entries) {
    if (interface_id.empty() || entry->interface_id == interface_id) return &entry;
  }
  return nullptr;
}

bool IsStrong(const FacePtr<StubObject>& entry) { return static_cast<bool>(entry->strong); }

}  // namespace

std::uint64_t StubManager::Export(const FacePtr<BaseFace>& object, const BaseString& interface_id) {
  if (!object) return 0;
  const Origin origin = OriginOf(object);
  if (origin.connection == connection_) return origin.object_id;
  {
    const std::lock_guard lock(mutex_);
    const std::uint64_t id = FindId(origin);
    if (CountIfStrong({id, interface_id})) return id;
  }

  FacePtr<StubObject> entry = StubObject::Create(object, interface_id);
  if (!entry) throw Error::WithInternalLayer("stub-no-iface(%s)", kErrorTag, interface_id);

  const std::lock_guard lock(mutex_);
  if (const std::uint64_t id = FindId(origin)) {
    CountOrInsert(by_id_.at(id), entry);
    return id;
  }
  entry->count = 1;
  const std::uint64_t id = last_id_ += 2;
  by_id_.emplace(id, Exported{origin, {entry}});
  ids_[origin] = id;
  return id;
}

bool StubManager::Acquire(const IdString& reference, const Check& check) {
  const auto find = [&]() -> Exported& {
    const auto found = by_id_.find(reference.id);
    if (found == by_id_.end()) throw Failure("stb-not-exist-acq");
    return found->second;
  };

  Entries entries;
  {
    const std::lock_guard lock(mutex_);
    entries = find().entries;
  }
  const FacePtr<StubObject>* const known = FindInterface(entries, reference.text);
  const BaseString interface_id = known ? (*known)->interface_id : reference.text;
  FacePtr<BaseFace> object = FindObject(reference.id);
  if (!object) object = entries.front()->weak.Lock();
  if (!object) return false;

  check(object, interface_id);
  {
    const std::lock_guard lock(mutex_);
    if (CountIfStrong({reference.id, interface_id})) return true;
  }
  FacePtr<StubObject> entry = StubObject::Create(object, interface_id);
  if (!entry) return false;
  const std::lock_guard lock(mutex_);
  CountOrInsert(find(), entry);
  return true;
}

FacePtr<BaseFace> StubManager::FindObject(std::uint64_t id) {
  const std::lock_guard lock(mutex_);
  const auto found = by_id_.find(id);
  if (found == by_id_.end()) return nullptr;
  const Entries& entries = found->second.entries;
  const auto strong = std::find_if(entries.begin(), entries.end(), IsStrong);
  return strong == entries.end() ? nullptr : (*strong)->strong;
}

StubManager::Callee StubManager::FindCallee(const IdString& reference) {
  const std::lock_guard lock(mutex_);
  const FacePtr<StubObject>* const entry = FindEntry(reference);
  if (!entry) throw Failure("stb-not-exist-call");
  if (!IsStrong(*entry)) throw Failure("stb-weak-call");
  return {(*entry)->strong, *entry};
}

bool StubManager::SetWeak(const IdString& reference, bool strong) {
  FacePtr<BaseFace> object;
  FacePtr<StubObject> entry;
  {
    const std::lock_guard lock(mutex_);
    const FacePtr<StubObject>* const found = FindEntry(reference);
    if (!found) throw Failure("stb-not-exist-swk");
    if (IsStrong(*found) == strong) throw Failure("stb-setwk-badst");
    entry = *found;
    object = std::move(entry->strong);
  }
  if (!strong) {
    object = nullptr;
    return !entry->weak.IsExpired();
  }

  object = entry->weak.Lock();
  if (!object) return false;
  const std::lock_guard lock(mutex_);
  std::swap(entry->strong, object);
  return true;
}

void StubManager::Release(const IdString& reference, std::uint32_t count) {
  FacePtr<StubObject> removed;
  {
    const std::lock_guard lock(mutex_);
    FacePtr<StubObject>* const entry = FindEntry(reference);
    if (!entry) return;
    if (count < (*entry)->count) {
      (*entry)->count -= count;
      return;
    }
    removed = *entry;
    Exported& exported = by_id_.at(reference.id);
    std::erase(exported.entries, removed);
    if (exported.entries.empty()) {
      // A dead object's address may have passed to another object, with an id of its own.
      const auto id = ids_.find(exported.origin);
      if (id != ids_.end() && id->second == reference.id) ids_.erase(id);
      by_id_.erase(reference.id);
    }
  }
  removed->InterruptCalls();
}

void StubManager::Release(const ReleaseList& releases) {
  for (const auto& [reference, count] : releases) Release(reference, count);
}

StubManager::Table StubManager::Clear() {
  const std::lock_guard lock(mutex_);
  ids_.clear();
  return std::exchange(by_id_, {});
}

FacePtr<StubObject>* StubManager::FindEntry(const IdString& reference) {
  const auto found = by_id_.find(reference.id);
  return found == by_id_.end() ? nullptr : FindInterface(found->second.entries, reference.text);
}

std::uint64_t StubManager::FindId(const Origin& origin) {
  const auto found = ids_.find(origin);
  if (found == ids_.end()) return 0;
  const Entries& entries = by_id_.at(found->second).entries;
  const auto is_dead = [](const FacePtr<StubObject>& entry) { return entry->weak.IsExpired(); };
  return std::all_of(entries.begin(), entries.end(), is_dead) ? 0 : found->second;
}

bool StubManager::CountIfStrong(const IdString& reference) {
  const FacePtr<StubObject>* const entry = FindEntry(reference);
  if (!entry || !IsStrong(*entry)) return false;
  ++(*entry)->count;
  return true;
}

void StubManager::CountOrInsert(Exported& exported, FacePtr<StubObject>& entry) {
  FacePtr<StubObject>* known = FindInterface(exported.entries, entry->interface_id);
  if (!known) {
    known = &exported.entries.emplace_back(entry);
  } else if (!IsStrong(*known)) {
    // Replaced rather than revived: its stub may be bound to a face that has gone meanwhile.
    entry->count = (*known)->count;
    std::swap(*known, entry);
  }
  ++(*known)->count;
}

std::uint64_t ExportRecord::Export(const FacePtr<BaseFace>& object,
                                   const BaseString& interface_id) {
  const std::uint64_t id = stubs_.Export(object, interface_id);
  if (object) {
    ++undelivered_[{id, interface_id}];
    objects_.emplace(id, object);
  }
  return id;
}

void ExportRecord::Write(WriteArchive& message, const CallWriteArchive& values) {
  message.AppendArchive(values);
  message.WriteUInt32(static_cast<std::uint32_t>(values.references.size()));
  for (const auto& [interface_id, object] : values.references) {
    message.WriteIdString(Export(object, interface_id), interface_id);
  }
}

void ExportRecord::Deduct(const ReleaseList& releases) noexcept {
  for (const auto& [reference, count] : releases) {
    const auto found = undelivered_.find(reference);
    if (found != undelivered_.end()) found->second -= std::min(found->second, count);
  }
}

}  // namespace Object::Remote
