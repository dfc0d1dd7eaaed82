#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/Vec3.h"

namespace platform {

class GameObject;

enum class Ease { Linear, OutQuad, InQuad, InOutQuad };
using TweenId = uint64_t;

// Moves, local-moves or scales objects to a target over a duration (game time). A tween whose
// object is gone is dropped without calling its completion.
class TweenRunner {
 public:
  TweenId Move(GameObject& target, Vec3 to, double duration, Ease ease = Ease::OutQuad);
  TweenId LocalMove(GameObject& target, Vec3 to, double duration, Ease ease = Ease::OutQuad);
  TweenId Scale(GameObject& target, Vec3 to, double duration, Ease ease = Ease::OutQuad);
  void OnComplete(TweenId id, std::function<void()> fn);
  // The completion is skipped once `owner` is gone (a component tweening another object).
  void OnComplete(TweenId id, const Object& owner, std::function<void()> fn);
  // Stops a tween where it is; with `complete`, jumps to the end and runs its completion.
  void Kill(TweenId id, bool complete = false);
  void KillAll(const GameObject& target);
  bool IsActive(TweenId id) const;
  size_t Count() const { return tweens_.size(); }
  // A move of `target` under way: where it runs from and to (world points for a move, local for
  // a local move) and how far along it is, eased, 0 to 1. For a screen drawing the flight.
  struct Motion {
    Vec3 from, to;
    float progress;
  };
  std::optional<Motion> MotionOf(const GameObject& target) const;

  void SetNow(double now) { now_ = now; }
  void Tick(double now);

  static float Apply(Ease ease, float t);

 private:
  enum class Kind { Move, LocalMove, Scale };
  struct Tween {
    TweenId id;
    Kind kind;
    GameObject* target;
    std::shared_ptr<const LifeState> targetLife;
    Vec3 from, to;
    double start, duration;
    Ease ease;
    std::function<void()> onComplete;
    std::shared_ptr<const LifeState> completionOwner{};  // null: none
    bool CompletionWanted() const {
      return onComplete && targetLife->alive && (!completionOwner || completionOwner->alive);
    }
  };
  TweenId Add(Kind kind, GameObject& target, Vec3 to, double duration, Ease ease);
  static void Set(const Tween& t, Vec3 value);

  std::vector<Tween> tweens_;
  TweenId nextId_ = 0;
  double now_ = 0;
};

}  // namespace platform
