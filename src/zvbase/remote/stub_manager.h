#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "message.h"
#include "stub_object.h"

namespace Object::Remote {

/// The local objects that the peer can reach, and how many references to each it has been given.
///
/// Objects are asked, locked and released only outside the lock, since any of them may be a proxy.
/// In a reference from the peer, an empty interface id stands for the object's first interface.
class StubManager {
  /// What makes an object the same when it is exported again: a proxy's target, or connection 0
  /// and a local object's identity.
  using Origin = Proxy::Target::Address;

  struct Exported {
    Origin origin;
    std::vector<FacePtr<StubObject>> entries;  // Never empty.
  };

 public:
  using Table = std::map<std::uint64_t, Exported>;
  /// Throws when the peer may not use that interface of that object.
  using Check = std::function<void(const FacePtr<BaseFace>&, const BaseString& interface_id)>;

  /// An entry, and its object for as long as a call needs it.
  struct Callee {
    FacePtr<BaseFace> object;
    FacePtr<StubObject> entry;
  };

  /// The ids count up from `side_flag` in steps of 2.
  StubManager(std::uint32_t connection, std::uint32_t side_flag)
      : connection_(connection), last_id_(side_flag) {}

  /// Counts a reference for the peer and returns the object's id. Null is 0, and a proxy of the
  /// peer's own object goes back uncounted under the peer's id.
  std::uint64_t Export(const FacePtr<BaseFace>& object, const BaseString& interface_id);
  /// Counts a reference to an interface of an exported object. False when it cannot be had.
  bool Acquire(const IdString& reference, const Check& check);
  /// Null unless some interface of the object is held strongly.
  FacePtr<BaseFace> FindObject(std::uint64_t id);
  Callee FindCallee(const IdString& reference);
  /// Whether the object is still alive.
  bool SetWeak(const IdString& reference, bool strong);
  /// With the last count the entry goes, and the calls into it are interrupted.
  void Release(const IdString& reference, std::uint32_t count);
  void Release(const ReleaseList& releases);
  /// Forgets everything. The objects go with the result.
  [[nodiscard]] Table Clear();

 private:
  // These need the lock.
  FacePtr<StubObject>* FindEntry(const IdString& reference);
  std::uint64_t FindId(const Origin& origin);
  bool CountIfStrong(const IdString& reference);
  /// Leaves in `entry` what the caller has to release after the lock.
  void CountOrInsert(Exported& exported, FacePtr<StubObject>& entry);

  const std::uint32_t connection_;
  CriticalSection mutex_;  // Guards everything below, and each entry's count and strong pointer.
  std::uint64_t last_id_;
  Table by_id_;
  std::map<Origin, std::uint64_t> ids_;
};

/// The references of a message that is being sent. Unless it is delivered, they are taken back.
class ExportRecord {
 public:
  explicit ExportRecord(StubManager& stubs) : stubs_(stubs) {}
  ExportRecord(const ExportRecord&) = delete;
  ExportRecord& operator=(const ExportRecord&) = delete;
  ~ExportRecord() { stubs_.Release(undelivered_); }

  std::uint64_t Export(const FacePtr<BaseFace>& object, const BaseString& interface_id);
  /// Writes the bytes of `values`, then its references.
  void Write(WriteArchive& message, const CallWriteArchive& values);

  void Delivered() noexcept { undelivered_.clear(); }
  /// What the peer has given back by itself is not taken back again.
  void Deduct(const ReleaseList& releases) noexcept;

  /// The objects that were sent, by id.
  const std::map<std::uint64_t, FacePtr<BaseFace>>& objects() const { return objects_; }

 private:
  StubManager& stubs_;
  ReleaseList undelivered_;
  std::map<std::uint64_t, FacePtr<BaseFace>> objects_;
};

}  // namespace Object::Remote
