#include <atomic>
#include <memory>

#include "support/test.h"
#include "zv/framework/event.h"
#include "zv/runtime/weak_containers.h"

namespace test {
namespace {

using Objects = std::vector<FacePtr<BaseFace>>;

TEST(WeakReference, GivesTheAttachedFaceWhileTheObjectLives) {
  auto source = Object::CreateObject<Event::Source>();
  const WeakPtr<Cleanup::Item> second_face(Cast<Cleanup::Item>(source, "test"));
  const WeakPtr<Cleanup::Item> copy = second_face;  // NOLINT(performance-*): what is tested.
  EXPECT_EQ(second_face.Lock(), Cast<Cleanup::Item>(source, "test"));
  EXPECT_EQ(copy.Lock(), second_face.Lock());

  source = nullptr;
  EXPECT_TRUE(second_face.IsExpired());
  EXPECT_FALSE(second_face.Lock());
  EXPECT_FALSE(copy.Lock());
}

TEST(WeakReference, AssigningDetachesFromTheOldTarget) {
  FacePtr<BaseFace> first = Make<Token>();
  const FacePtr<BaseFace> second = Make<Token>();
  const WeakPtr<BaseFace> neighbour(first);
  WeakPtr<BaseFace> weak(first);
  const WeakPtr<BaseFace>& same = weak;
  weak = same;
  EXPECT_EQ(weak.Lock(), first);

  weak = second;
  first = nullptr;
  EXPECT_EQ(weak.Lock(), second);
  EXPECT_FALSE(neighbour.Lock());
}

TEST(WeakReference, IsDeadInsideItsTargetsDestructor) {
  WeakPtr<BaseFace> weak;
  bool locked = true;
  FacePtr<BaseFace> object = Make<Token>([&] { locked = static_cast<bool>(weak.Lock()); });
  weak = object;
  object = nullptr;
  EXPECT_FALSE(locked);
}

TEST(WeakReference, TheLastReleaseRacesWithLocksAndDetaches) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 100;
  constexpr int kObjects = 400;
  struct Contest {
    FacePtr<BaseFace> object;
    std::atomic<int> destroyed;
    WeakPtr<BaseFace> shared;
    std::unique_ptr<WeakPtr<BaseFace>> own[kThreads];
  };
  for (int round = 0; round < kRounds; ++round) {
    std::vector<Contest> contests(kObjects);
    for (Contest& contest : contests) {
      contest.object = Make<Token>([&contest] { ++contest.destroyed; });
      contest.shared = contest.object;
      for (auto& own : contest.own) own = std::make_unique<WeakPtr<BaseFace>>(contest.object);
    }
    // Each thread works on the contest that thread 0 has reached, so they meet on one object.
    std::atomic<int> current = 0;
    RunOnThreads(kThreads, [&](int thread) {
      for (int index = 0; index < kObjects; index = thread == 0 ? ++current : current.load()) {
        Contest& contest = contests[index];
        if (thread == 0) contest.object = nullptr;
        if (thread % 2 == 0) contest.own[thread].reset();
        if (const auto object = contest.shared.Lock()) {
          ASSERT_EQ(contest.destroyed, 0);
          contest.own[thread] = std::make_unique<WeakPtr<BaseFace>>(object);
        }
        contest.own[thread].reset();
      }
    });
    for (const Contest& contest : contests) ASSERT_EQ(contest.destroyed, 1);
  }
}

TEST(WeakSingleton, IsSharedWhileHeldAndMadeAnewAfterwards) {
  WeakSingleton<Token> holder;
  std::atomic<int> made = 0;
  const auto get = [&] { return holder.Get([&] { return ++made, Make<Token>(); }); };
  Objects held(8);
  RunOnThreads(8, [&](int thread) { held[thread] = get(); });
  EXPECT_EQ(held, Objects(8, held[0]));
  EXPECT_EQ(made, 1);

  held.clear();
  get();
  EXPECT_EQ(made, 2);
}

TEST(WeakList, KeepsTheOrderOfItsLiveMembers) {
  WeakList<BaseFace> list;
  Objects members = {Make<Token>(), Make<Token>(), Make<Token>()};
  for (const auto& member : members) list.Add(member);
  EXPECT_EQ(list.GetAll(), members);
  EXPECT_FALSE(list.Prune());

  members.erase(members.begin() + 1);
  EXPECT_TRUE(list.Prune());
  EXPECT_FALSE(list.Prune());
  members.pop_back();
  EXPECT_EQ(list.GetAll(), members);
  EXPECT_FALSE(list.Prune());
}

TEST(WeakMap, ForgetsReplacedRemovedAndDeadMembers) {
  WeakMap<BaseString, BaseFace> map;
  const FacePtr<BaseFace> kept = Make<Token>();
  const FacePtr<BaseFace> replaced = Make<Token>();
  map.Set(L"a", replaced);
  map.Set(L"a", kept);
  map.Set(L"b", kept);
  map.Set(L"b", nullptr);
  map.Set(L"c", Make<Token>());
  EXPECT_EQ(map.Find(L"a"), kept);
  EXPECT_FALSE(map.Find(L"b"));
  EXPECT_FALSE(map.Find(L"c"));
  EXPECT_FALSE(map.Prune());

  map.Set(L"d", Make<Token>());
  Cleanup::Manager::Get()->RunPass(false);
  EXPECT_FALSE(map.Prune());
}

TEST(WeakList, NoDestructorRunsUnderItsLock) {
  // Members die on the walking thread, and their destructors wait for a lock whose holder adds to
  // the list.
  WeakList<BaseFace> list;
  CriticalSection other_lock;
  std::atomic<bool> done = false;
  RunOnThreads(2, [&](int thread) {
    while (thread == 0 && !done) {
      list.GetAll();
      list.Prune();
    }
    for (int i = 0; thread == 1 && i < 20'000; ++i) {
      const std::lock_guard lock(other_lock);
      list.Add(Make<Token>([&] { const std::lock_guard in_destructor(other_lock); }));
    }
    done = true;
  });
  EXPECT_TRUE(list.GetAll().empty());
}

}  // namespace
}  // namespace test
