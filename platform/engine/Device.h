#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Application.h"
#include "platform/engine/Clock.h"
#include "platform/engine/DelayedCalls.h"
#include "platform/engine/DeviceLog.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/EventSystem.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Input.h"
#include "platform/engine/Random.h"
#include "platform/engine/RoutineScheduler.h"
#include "platform/engine/SceneManager.h"
#include "platform/engine/Services.h"
#include "platform/engine/TemplateRegistry.h"
#include "platform/engine/TweenRunner.h"

namespace platform {

// One phone: its own objects, clock, routines, services and log. Nothing is shared between
// devices, so one process can hold a whole table.
class Device {
 public:
  struct Options {
    std::string name = "device";
    std::shared_ptr<Clock> clock{};    // default: a VirtualClock of 1/30 s
    std::unique_ptr<Random> random{};  // default: SeededRandom(1)
  };
  enum class HookPhase { BeforeUpdate, AfterUpdate };

  Device();
  explicit Device(Options options);
  explicit Device(std::string name, std::shared_ptr<Clock> clock = nullptr,
                  std::unique_ptr<Random> random = nullptr);
  ~Device();
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  const std::string& Name() const { return name_; }
  Clock& GetClock() { return *clock_; }
  const Clock& GetClock() const { return *clock_; }
  double Time() const { return clock_->Time(); }
  DeviceLog& Log() { return log_; }
  Random& GetRandom() { return *random_; }
  Services& GetServices() { return services_; }
  SceneManager& Scenes() { return scenes_; }
  TemplateRegistry& Templates() { return templates_; }
  EventSystem& Events() { return events_; }
  Input& GetInput() { return input_; }
  Application& App() { return app_; }
  RoutineScheduler& Routines() { return routines_; }
  DelayedCalls& Invokes() { return invokes_; }
  TweenRunner& Tweens() { return tweens_; }
  StaticSlots& Statics() { return statics_; }

  // --- objects
  // Under a parent that is being destroyed, the new object is born dead and goes with it.
  GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
  GameObject* Instantiate(std::string_view templateName, Vec3 position = {},
                          GameObject* parent = nullptr) {
    return templates_.Instantiate(templateName, position, parent);
  }
  // Destruction happens at the end of the current frame.
  void Destroy(GameObject& object);
  void Destroy(Component& component);
  // Keeps a root object (and its children) across scene loads.
  void DontDestroyOnLoad(GameObject& object);
  // Object by path from a root ("Canvas/Panel/Button"), inactive ones included.
  GameObject* Find(std::string_view path) const;
  std::vector<GameObject*> RootObjects() const;
  template <class T>
  T* FindObjectOfType(bool includeInactive = false) const {
    for (const auto& root : roots_)
      if (auto* t = root->GetComponentInChildren<T>(includeInactive); t && !root->IsDestroying())
        return t;
    return nullptr;
  }
  template <class T>
  std::vector<T*> FindObjectsOfType(bool includeInactive = false) const {
    std::vector<T*> out;
    for (const auto& root : roots_)
      if (!root->IsDestroying())
        root->CollectComponentsInChildren(out, includeInactive);
    return out;
  }
  size_t ComponentCount() const { return componentCount_; }

  // While a build scope is open, Awake and OnEnable wait until the outermost scope closes, so a
  // template's components see each other and their wired fields when they wake.
  class BuildScope {
   public:
    explicit BuildScope(Device& d) : device_(&d) { ++d.buildDepth_; }
    BuildScope(BuildScope&& o) noexcept : device_(std::exchange(o.device_, nullptr)) {}
    BuildScope(const BuildScope&) = delete;
    ~BuildScope() {
      if (device_ && --device_->buildDepth_ == 0)
        device_->FlushPendingWake();
    }

   private:
    Device* device_;
  };
  BuildScope Build() { return BuildScope(*this); }

  // --- frames
  // Advances this device's own clock one step and runs a frame.
  void Step();
  // Runs one frame at the clock's current time (for drivers that advance a shared clock).
  void RunFrame();
  // Steps until `seconds` of game time have passed.
  void RunFor(double seconds);
  // Steps until `done` holds or `maxSeconds` of game time have passed; true when it held.
  bool RunUntil(const std::function<bool()>& done, double maxSeconds);
  // Work run every frame, before or after the components' Update (network inbox, HTTP
  // completions). Returns an id for RemoveFrameHook.
  int AddFrameHook(HookPhase phase, std::function<void()> fn);
  void RemoveFrameHook(int id);
  // Hooks that will still run (removed ones excluded).
  size_t FrameHookCount() const;

  // --- used by GameObject / Component / Application
  void Refresh(Component& c);
  void RefreshSubtree(GameObject& object);
  void RegisterComponent(Component& component);
  template <class F>
  void ForEachLiveComponent(F&& f) {
    std::vector<Ref<Component>> snapshot;
    snapshot.reserve(components_.size());
    for (Component* c : components_)
      if (c)
        snapshot.emplace_back(c);
    for (auto& ref : snapshot)
      if (Component* c = ref.Get(); c && c->live_ && !c->destroying_)
        f(*c);
  }
  void DestroyImmediately(GameObject& object);
  void DestroyAllExceptPersistent();

 private:
  friend class GameObject;
  friend class Component;
  void FlushPendingWake();
  // Lets go of a component that is freed without having been torn down.
  void Forget(Component& c);
  void CompactRegistry();
  void TearDownComponent(Component& c);
  void ProcessDestroyQueue();
  void TearDown(GameObject& object);
  void Unregister(Component& c);
  std::unique_ptr<GameObject> Detach(GameObject& object);

  std::string name_;
  std::shared_ptr<Clock> clock_;
  std::unique_ptr<Random> random_;
  DeviceLog log_;
  Services services_;
  StaticSlots statics_;
  RoutineScheduler routines_;
  DelayedCalls invokes_;
  TweenRunner tweens_;
  Input input_;
  Application app_;
  SceneManager scenes_;
  TemplateRegistry templates_;
  EventSystem events_;

  std::vector<std::unique_ptr<GameObject>> roots_;
  // Every registered component in creation order, which is the order of Start and Update.
  // Unregistering leaves a hole (filled by the next compaction), so removing one never reorders
  // the others.
  std::vector<Component*> components_;
  int passDepth_ = 0;  // Start / Update passes under way (more than one in a nested frame)
  size_t componentCount_ = 0;
  bool registryHoles_ = false;
  std::vector<Ref<Component>> pendingWake_;
  std::vector<Ref<Object>> destroyQueue_;
  int buildDepth_ = 0;
  uint64_t nextObjectId_ = 0;

  struct Hook {
    int id;
    HookPhase phase;
    std::function<void()> fn;
  };
  std::vector<Hook> hooks_;
  int nextHookId_ = 0;
  int hookDepth_ = 0;
  void RunHooks(HookPhase phase);
};

}  // namespace platform
