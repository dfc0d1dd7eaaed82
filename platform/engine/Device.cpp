#include "platform/engine/Device.h"
#include "platform/engine/StepUntil.h"

#include <algorithm>

namespace platform {

StaticSlots& GetStaticSlots(Device& device) {
  return device.Statics();
}

namespace {
std::shared_ptr<Clock> OrDefault(std::shared_ptr<Clock> clock) {
  return clock ? std::move(clock) : std::make_shared<VirtualClock>();
}
std::unique_ptr<Random> OrDefault(std::unique_ptr<Random> random) {
  return random ? std::move(random) : std::make_unique<SeededRandom>(1);
}
// Teardown handlers may create objects that must go too; this many rounds keeps that finite.
constexpr int kTeardownRounds = 64;

std::vector<Ref<GameObject>> Handles(const std::vector<std::unique_ptr<GameObject>>& objects,
                                     bool includePersistent) {
  std::vector<Ref<GameObject>> out;
  out.reserve(objects.size());
  for (const auto& o : objects)
    if (includePersistent || !o->SurvivesSceneLoad())
      out.emplace_back(o.get());
  return out;
}
}  // namespace

Device::Device() : Device(Options{}) {}

Device::Device(std::string name, std::shared_ptr<Clock> clock, std::unique_ptr<Random> random)
    : Device(Options{std::move(name), std::move(clock), std::move(random)}) {}

Device::Device(Options options)
    : name_(std::move(options.name)),
      clock_(OrDefault(std::move(options.clock))),
      random_(OrDefault(std::move(options.random))),
      log_(name_),
      routines_(*clock_, log_),
      app_(*this),
      scenes_(*this),
      templates_(*this),
      events_(*this) {}

Device::~Device() {
  // Components may create or destroy objects from OnDestroy; a bounded loop keeps teardown finite.
  for (int round = 0; round < kTeardownRounds && !roots_.empty(); ++round)
    for (auto& root : Handles(roots_, true))
      if (GameObject* r = root.Get())
        DestroyImmediately(*r);
  roots_.clear();  // what is left is freed without its handlers; see Component::~Component
  hooks_.clear();
}

GameObject& Device::CreateObject(std::string name, GameObject* parent) {
  if (parent && &parent->GetDevice() != this) {
    log_.Error("CreateObject: the parent '" + parent->name() +
               "' belongs to another device; the object is made a root");
    parent = nullptr;
  }
  auto object = std::make_unique<GameObject>(*this, std::move(name), ++nextObjectId_);
  GameObject& ref = *object;
  ref.parent_ = parent;
  // Created under an object that is being torn down: it is freed with it, so it is dead already.
  ref.destroying_ = parent && parent->destroying_;
  if (parent) {
    parent->children_.push_back(std::move(object));
  } else {
    roots_.push_back(std::move(object));
  }
  return ref;
}

void Device::RegisterComponent(Component& component) {
  component.registryIndex_ = components_.size();
  components_.push_back(&component);
  ++componentCount_;
}

void Device::Unregister(Component& c) {
  if (c.registryIndex_ == Component::kUnregistered)
    return;
  components_[c.registryIndex_] = nullptr;
  c.registryIndex_ = Component::kUnregistered;
  --componentCount_;
  registryHoles_ = true;
}

void Device::CompactRegistry() {
  // A pass walks the registry by index; moving entries under it would skip or repeat some.
  if (!registryHoles_ || passDepth_ > 0)
    return;
  registryHoles_ = false;
  std::erase(components_, nullptr);
  for (size_t i = 0; i < components_.size(); ++i)
    components_[i]->registryIndex_ = i;
}

void Device::Forget(Component& c) {
  routines_.StopAll(c);
  invokes_.CancelAll(c);
  Unregister(c);
}

void Device::Refresh(Component& c) {
  if (c.destroying_)
    return;
  if (buildDepth_ > 0) {
    pendingWake_.emplace_back(&c);
    return;
  }
  // Awake, OnEnable and OnDisable may free this very component (DestroyImmediately, a scene
  // unload): it is only touched again while its handle says it is still there.
  const Ref<Component> self(c);
  if (c.gameObject_->activeInHierarchy() && !c.awoken_) {
    c.awoken_ = true;
    c.Awake();
    if (!self || c.destroying_)
      return;
  }
  const bool active = c.gameObject_->activeInHierarchy();
  const bool want = active && c.enabled_ && c.awoken_ && !c.gameObject_->destroying_;
  if (want && !c.live_) {
    c.live_ = true;
    c.OnEnable();
  } else if (!want && c.live_) {
    c.live_ = false;
    c.OnDisable();
  }
  if (!active && self)
    routines_.StopAll(c);
}

void Device::RefreshSubtree(GameObject& object) {
  // Handlers run from here may destroy any of these objects or components at once.
  std::vector<Ref<Component>> components;
  components.reserve(object.components_.size());
  for (auto& c : object.components_)
    components.emplace_back(c.get());
  std::vector<Ref<GameObject>> children;
  children.reserve(object.children_.size());
  for (auto& child : object.children_)
    children.emplace_back(child.get());
  for (auto& ref : components)
    if (Component* c = ref.Get())
      Refresh(*c);
  for (auto& ref : children)
    if (GameObject* child = ref.Get(); child && !child->destroying_)
      RefreshSubtree(*child);
}

void Device::FlushPendingWake() {
  // Awake may open another build scope and queue more; take the queue in rounds.
  while (!pendingWake_.empty() && buildDepth_ == 0) {
    std::vector<Ref<Component>> batch = std::move(pendingWake_);
    pendingWake_.clear();
    for (auto& ref : batch)
      if (Component* c = ref.Get())
        Refresh(*c);
  }
}

void Device::Destroy(GameObject& object) {
  if (&object.GetDevice() != this) {
    log_.Error("Destroy: '" + object.name() + "' belongs to another device");
    return;
  }
  if (object.destroying_)
    return;
  destroyQueue_.emplace_back(&object);
}

void Device::Destroy(Component& component) {
  if (&component.GetDevice() != this) {
    log_.Error("Destroy: a component of '" + component.gameObject().name() +
               "' belongs to another device");
    return;
  }
  if (component.destroying_)
    return;
  destroyQueue_.emplace_back(&component);
}

void Device::TearDownComponent(Component& c) {
  if (c.registryIndex_ == Component::kUnregistered)
    return;
  c.destroying_ = true;
  if (c.live_) {
    c.live_ = false;
    c.OnDisable();
  }
  if (c.awoken_)
    c.OnDestroy();
  routines_.StopAll(c);
  invokes_.CancelAll(c);
  Unregister(c);
}

void Device::TearDown(GameObject& object) {
  // Marked first: whatever the handlers below add to this object or under it is born dead.
  object.destroying_ = true;
  tweens_.KillAll(object);
  std::vector<Ref<Component>> components;
  components.reserve(object.components_.size());
  for (auto& c : object.components_)
    components.emplace_back(c.get());
  for (auto& c : components)
    if (Component* component = c.Get())
      TearDownComponent(*component);
  std::vector<Ref<GameObject>> children;
  children.reserve(object.children_.size());
  for (auto& child : object.children_)
    children.emplace_back(child.get());
  for (auto& c : children)
    if (GameObject* child = c.Get(); child && !child->destroying_)
      TearDown(*child);
}

std::unique_ptr<GameObject> Device::Detach(GameObject& object) {
  auto& siblings = object.parent_ ? object.parent_->children_ : roots_;
  auto it = std::find_if(siblings.begin(), siblings.end(),
                         [&](const auto& p) { return p.get() == &object; });
  if (it == siblings.end())
    return nullptr;
  std::unique_ptr<GameObject> owned = std::move(*it);
  siblings.erase(it);
  object.parent_ = nullptr;
  return owned;
}

void Device::DestroyImmediately(GameObject& object) {
  if (!object.IsAlive())
    return;
  TearDown(object);
  std::unique_ptr<GameObject> owned = Detach(object);
  owned.reset();
}

void Device::ProcessDestroyQueue() {
  for (int round = 0; round < 64 && !destroyQueue_.empty(); ++round) {
    std::vector<Ref<Object>> queue = std::move(destroyQueue_);
    destroyQueue_.clear();
    for (auto& ref : queue) {
      Object* o = ref.Get();
      if (!o)
        continue;  // already gone with a parent
      if (auto* object = dynamic_cast<GameObject*>(o)) {
        DestroyImmediately(*object);
      } else if (auto* component = dynamic_cast<Component*>(o)) {
        TearDownComponent(*component);
        auto& list = component->gameObject_->components_;
        std::erase_if(list, [&](const auto& p) { return p.get() == component; });
      }
    }
  }
}

void Device::DontDestroyOnLoad(GameObject& object) {
  GameObject* root = &object;
  while (root->parent_)
    root = root->parent_;
  if (root != &object)
    log_.Warning("DontDestroyOnLoad only works for root GameObjects");
  root->persistent_ = true;
}

void Device::DestroyAllExceptPersistent() {
  // Objects that the scene's OnDestroy handlers create while it goes belong to it as well.
  for (int round = 0; round < kTeardownRounds; ++round) {
    std::vector<Ref<GameObject>> doomed = Handles(roots_, false);
    if (doomed.empty())
      return;
    for (auto& root : doomed)
      if (GameObject* r = root.Get())
        DestroyImmediately(*r);
  }
  log_.Error("Objects kept being created while the scene was unloaded; some were kept");
}

GameObject* Device::Find(std::string_view path) const {
  while (!path.empty() && path.front() == '/')
    path.remove_prefix(1);
  const size_t slash = path.find('/');
  std::string_view head = path.substr(0, slash);
  std::string_view rest =
      slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
  for (const auto& r : roots_) {
    if (r->name_ != head || r->destroying_)
      continue;
    if (rest.empty())
      return r.get();
    if (GameObject* found = r->Find(rest))
      return found;
  }
  return nullptr;
}

std::vector<GameObject*> Device::RootObjects() const {
  std::vector<GameObject*> out;
  for (const auto& r : roots_)
    out.push_back(r.get());
  return out;
}

int Device::AddFrameHook(HookPhase phase, std::function<void()> fn) {
  hooks_.push_back({++nextHookId_, phase, std::move(fn)});
  return nextHookId_;
}

void Device::RemoveFrameHook(int id) {
  for (auto& h : hooks_)
    if (h.id == id)
      h.fn = nullptr;
}

size_t Device::FrameHookCount() const {
  return static_cast<size_t>(
      std::count_if(hooks_.begin(), hooks_.end(), [](const Hook& h) { return h.fn != nullptr; }));
}

void Device::RunHooks(HookPhase phase) {
  ++hookDepth_;
  for (size_t i = 0; i < hooks_.size(); ++i) {
    if (hooks_[i].phase != phase || !hooks_[i].fn)
      continue;
    auto fn = hooks_[i].fn;  // a hook may add or remove hooks
    fn();
  }
  // Removed hooks leave the list only when no pass over it (a nested frame's) is under way.
  if (--hookDepth_ == 0)
    std::erase_if(hooks_, [](const Hook& h) { return !h.fn; });
}

void Device::Step() {
  clock_->Advance();
  RunFrame();
}

void Device::RunFrame() {
  const long long frame = clock_->FrameCount();
  input_.BeginFrame();
  tweens_.SetNow(Time());
  RunHooks(HookPhase::BeforeUpdate);

  // Components added during this frame wait for the next one: Start, then their first Update.
  // The passes walk the registry by index and read each slot afresh: whatever a component does
  // (destroy objects at once, unload the scene, run a nested frame), a component that has gone
  // reads as a hole, and the registry is not compacted while a pass is under way (it only
  // grows then, so `count` slots stay valid).
  CompactRegistry();
  const size_t count = components_.size();
  ++passDepth_;
  for (size_t i = 0; i < count; ++i) {
    Component* c = components_[i];
    if (c && c->live_ && !c->destroying_ && !c->started_) {
      c->started_ = true;
      c->Start();
    }
  }
  scenes_.MarkStartedIfDue(frame);
  for (size_t i = 0; i < count; ++i) {
    Component* c = components_[i];
    if (c && c->live_ && !c->destroying_ && c->started_)
      c->Update();
  }
  --passDepth_;

  invokes_.Tick(Time(), frame);
  routines_.Tick();
  tweens_.Tick(Time());
  RunHooks(HookPhase::AfterUpdate);

  ProcessDestroyQueue();
  if (scenes_.IsLoadPending()) {
    scenes_.ProcessPendingLoad();
    ProcessDestroyQueue();
  }
  input_.EndFrame();
}

void Device::RunFor(double seconds) {
  const double target = Time() + seconds;
  while (Time() + 1e-9 < target)
    Step();
}

bool Device::RunUntil(const std::function<bool()>& done, double maxSeconds) {
  return platform::StepUntil(*this, done, maxSeconds);
}

}  // namespace platform
