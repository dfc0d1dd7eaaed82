/*
 * Animates object positions and scales over time. Starting a tween records the object's present
 * value and the clock; each Tick then computes a fresh value from that start, so no error builds
 * up between frames. Finished tweens leave the list before their completions run. Targets are raw
 * pointers, so a target's life handle is checked before values are written to it.
 */
#include "platform/engine/TweenRunner.h"

#include <algorithm>

#include "platform/engine/GameObject.h"

namespace platform {

float TweenRunner::Apply(Ease ease, float t) {
  switch (ease) {
    case Ease::Linear:
      return t;
    case Ease::InQuad:
      return t * t;
    case Ease::OutQuad:
      return t * (2 - t);
    case Ease::InOutQuad:
      // Two parabolas that meet at the middle: 0.25 gives 0.125, 0.5 gives 0.5 from the second
      // formula, and 0.75 gives 0.875.
      return t < 0.5f ? 2 * t * t : -1 + (4 - 2 * t) * t;
  }
  return t;
}

TweenId TweenRunner::Add(Kind kind, GameObject& target, Vec3 to, double duration, Ease ease) {
  Vec3 from = kind == Kind::Move        ? target.Position()
              : kind == Kind::LocalMove ? target.LocalPosition()
                                        : target.LocalScale();
  // The start time is the clock last set by SetNow or Tick. A negative duration becomes 0, which
  // finishes on the next Tick.
  tweens_.push_back({++nextId_, kind, &target, target.LifeHandle(), from, to, now_,
                     std::max(0.0, duration), ease, nullptr});
  return nextId_;
}

TweenId TweenRunner::Move(GameObject& t, Vec3 to, double d, Ease e) {
  return Add(Kind::Move, t, to, d, e);
}
TweenId TweenRunner::LocalMove(GameObject& t, Vec3 to, double d, Ease e) {
  return Add(Kind::LocalMove, t, to, d, e);
}
TweenId TweenRunner::Scale(GameObject& t, Vec3 to, double d, Ease e) {
  return Add(Kind::Scale, t, to, d, e);
}

void TweenRunner::OnComplete(TweenId id, std::function<void()> fn) {
  for (auto& t : tweens_) {
    if (t.id == id) {
      t.onComplete = std::move(fn);
      t.completionOwner = nullptr;
    }
  }
}

void TweenRunner::OnComplete(TweenId id, const Object& owner, std::function<void()> fn) {
  for (auto& t : tweens_) {
    if (t.id == id) {
      t.onComplete = std::move(fn);
      t.completionOwner = owner.LifeHandle();
    }
  }
}

void TweenRunner::Set(const Tween& t, Vec3 value) {
  switch (t.kind) {
    case Kind::Move:
      t.target->SetPosition(value);
      break;
    case Kind::LocalMove:
      t.target->SetLocalPosition(value);
      break;
    case Kind::Scale:
      t.target->SetLocalScale(value);
      break;
  }
}

void TweenRunner::Kill(TweenId id, bool complete) {
  auto it =
      std::find_if(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.id == id; });
  if (it == tweens_.end())
    return;
  // Taken out of the list before the completion runs, because that callback may add or kill tweens
  // and so invalidate the iterator.
  Tween t = std::move(*it);
  tweens_.erase(it);
  if (complete && t.targetLife->alive) {
    Set(t, t.to);
    if (t.CompletionWanted())
      t.onComplete();
  }
}

void TweenRunner::KillAll(const GameObject& target) {
  // Completions are not run here, unlike Kill with complete set.
  std::erase_if(tweens_, [&](const Tween& t) { return t.target == &target; });
}

bool TweenRunner::IsActive(TweenId id) const {
  return std::any_of(tweens_.begin(), tweens_.end(), [&](const Tween& t) { return t.id == id; });
}

std::optional<TweenRunner::Motion> TweenRunner::MotionOf(const GameObject& target) const {
  for (const Tween& t : tweens_)
    if (t.target == &target && t.targetLife->alive && t.kind != Kind::Scale) {
      // With start 2, duration 4 and clock 3, u is 0.25, which OutQuad turns into 0.4375.
      const double u = t.duration > 0 ? (now_ - t.start) / t.duration : 1.0;
      return Motion{t.from, t.to, Apply(t.ease, static_cast<float>(std::clamp(u, 0.0, 1.0)))};
    }
  return std::nullopt;
}

void TweenRunner::Tick(double now) {
  now_ = now;
  std::erase_if(tweens_, [](const Tween& t) { return !t.targetLife->alive; });
  // Copies, so each completion outlives the removal from tweens_; whether it is wanted is tested
  // again just before its call, as an earlier one may have destroyed its target or owner.
  std::vector<Tween> finished;
  for (auto& t : tweens_) {
    const double elapsed = now - t.start;
    const float u =
        t.duration <= 0 ? 1.0f : static_cast<float>(std::min(1.0, elapsed / t.duration));
    Set(t, Lerp(t.from, t.to, Apply(t.ease, u)));
    if (u >= 1.0f)
      finished.push_back(t);
  }
  for (const auto& f : finished) {
    std::erase_if(tweens_, [&](const Tween& t) { return t.id == f.id; });
  }
  // Completions run last: they may start new tweens or destroy objects.
  for (const auto& f : finished)
    if (f.CompletionWanted())
      f.onComplete();
}

}  // namespace platform
