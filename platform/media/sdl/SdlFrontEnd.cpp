/*
 * Turns SDL events from one window into actions on a device, and redraws the window when what it
 * shows has changed. Open builds video, fonts, window and renderer in that order. Run then repeats
 * Tick, which applies waiting events, steps the device and calls Present. The pointer and key
 * handlers share the renderer's State() (focus, caret, anchor, pressed, hovered, open list) and
 * set `dirty_` to ask for a redraw. Present draws when `dirty_` is set or when a hash of the
 * object tree and that state differs from the last one drawn.
 */
#include "platform/media/sdl/SdlFrontEnd.h"

#include <algorithm>
#include <chrono>

#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Dropdown.h"
#include "platform/engine/Image.h"
#include "platform/engine/InputField.h"
#include "platform/engine/RichText.h"
#include "platform/engine/Text.h"
#include "platform/engine/Toggle.h"
#include "platform/media/Clipboard.h"

namespace platform::sdl {
namespace {

// The longest sleep when nothing is due. The device is still stepped after it, about ten times a
// second with no input.
constexpr int kIdleWaitMs = 100;
constexpr double kFrameSeconds = 1.0 / 60.0;

// Counts characters by skipping UTF-8 continuation bytes (binary 10xxxxxx), so "aé" is three bytes
// but counts 2. Caret and anchor are kept in this unit; ByteOf turns them into byte offsets for
// substr.
size_t CharCount(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    n += (c & 0xC0) != 0x80;
  return n;
}

// Finds the byte where character `index` starts. In "éa" index 1 gives byte 2, because the second
// byte of "é" is skipped and `seen` only advances on a leading byte. An index at or past the end
// gives the string's size, which makes "after the last character" a valid cut point.
size_t ByteOf(const std::string& s, size_t index) {
  size_t seen = 0;
  for (size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80 && seen++ == index)
      return i;
  return s.size();
}

// FNV-1a over what a frame shows, so a frame that would look the same is not drawn again.
struct Hash {
  uint64_t h = 1469598103934665603ull;
  void Bytes(const void* p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      h ^= static_cast<const unsigned char*>(p)[i];
      h *= 1099511628211ull;
    }
  }
  // Hashes the object's own bytes, so it suits plain values. A std::string must go through String,
  // or its internals would be hashed in place of its characters.
  template <class T>
  void Value(const T& v) {
    Bytes(&v, sizeof v);
  }
  void String(const std::string& s) {
    Bytes(s.data(), s.size());
    // The length keeps neighbouring strings apart: without it the options "ab", "c" would hash the
    // same as "a", "bc".
    Value(s.size());
  }
};

// Adds one object and its children, in order, to the hash. An inactive or dying object is left out
// with its whole subtree, so hiding a panel changes the result. A property that affects the
// picture but is not added here will not cause a redraw by itself when it changes.
void HashTree(Hash& hash, const GameObject& o) {
  if (!o.activeSelf() || o.IsDestroying())
    return;
  hash.Value(o.Id());
  const Vec3 p = o.LocalPosition();
  hash.Value(p);
  if (auto* t = o.GetComponent<Text>()) {
    hash.String(t->text);
    hash.Value(t->color);
    hash.Value(t->fontSize);
  }
  if (auto* t = o.GetComponent<RichText>()) {
    hash.String(t->text);
    hash.Value(t->color);
  }
  if (auto* i = o.GetComponent<Image>()) {
    hash.String(i->picture);
    hash.Value(i->fillAmount);
    hash.Value(i->color);
  }
  if (auto* b = o.GetComponent<Button>())
    hash.Value(b->interactable);
  if (auto* t = o.GetComponent<Toggle>()) {
    hash.Value(t->isOn());
    hash.Value(t->interactable);
  }
  if (auto* d = o.GetComponent<Dropdown>()) {
    hash.Value(d->value());
    hash.Value(d->options.size());
    for (const auto& option : d->options)
      hash.String(option);
  }
  if (auto* f = o.GetComponent<InputField>()) {
    hash.String(f->text());
    hash.Value(f->interactable);
  }
  for (size_t i = 0; i < o.ChildCount(); ++i)
    HashTree(hash, *o.GetChild(i));
}

// Video goes; and SDL itself once nothing else of it (the mixer's audio) is in use, so what it
// started underneath (its session-bus connection) is closed too.
void QuitVideo() {
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0)
    SDL_Quit();
}

}  // namespace

std::unique_ptr<SdlFrontEnd> SdlFrontEnd::Open(const Options& options, std::string* error) {
  // Callers build the reason before the return destroys `fe`, so SDL's error text is copied before
  // the teardown makes further SDL calls.
  auto fail = [&](std::string why) -> std::unique_ptr<SdlFrontEnd> {
    if (error)
      *error = std::move(why);
    return nullptr;
  };
  if (!options.accelerated) {
    // Ordinary priority: SDL_RENDER_DRIVER and SDL_FRAMEBUFFER_ACCELERATION still win.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  }
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
    return fail(std::string("no display: ") + SDL_GetError());
  const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  if (!options.offscreen && (driver == "offscreen" || driver == "dummy")) {
    // No SdlFrontEnd exists yet whose destructor would undo the SDL_InitSubSystem above, so it is
    // undone by hand. `driver` is a copy and can still be named in the message.
    QuitVideo();
    return fail("no display: only SDL's " + driver + " video driver is available");
  }
  // From here on, an early return runs the destructor, which releases whatever has been created so
  // far. The constructor is private, which rules out std::make_unique.
  std::unique_ptr<SdlFrontEnd> fe(new SdlFrontEnd());
  fe->options_ = options;
  std::string fontError;
  if (!fe->fonts_.Load(&fontError))
    return fail(fontError);
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
  fe->window_ = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED,
                                 SDL_WINDOWPOS_CENTERED, options.width, options.height, flags);
  if (!fe->window_)
    return fail(std::string("cannot open a window: ") + SDL_GetError());
  SDL_SetWindowMinimumSize(fe->window_, 400, 225);
  Uint32 rendererFlags = options.vsync ? SDL_RENDERER_PRESENTVSYNC : 0;
  if (!options.accelerated)
    rendererFlags |= SDL_RENDERER_SOFTWARE;
  // Index -1 lets SDL choose the first driver that supports the flags. If none starts, the
  // software renderer is tried without vsync.
  fe->sdlRenderer_ = SDL_CreateRenderer(fe->window_, -1, rendererFlags);
  if (!fe->sdlRenderer_)
    fe->sdlRenderer_ = SDL_CreateRenderer(fe->window_, -1, SDL_RENDERER_SOFTWARE);
  if (!fe->sdlRenderer_)
    return fail(std::string("cannot draw in the window: ") + SDL_GetError());
  fe->renderer_ = std::make_unique<SdlRenderer>(fe->sdlRenderer_, fe->fonts_);
  // Text input should be on only while a field has focus: PointerDown starts it, and EndEdit stops
  // it.
  SDL_StopTextInput();
  return fe;
}

SdlFrontEnd::~SdlFrontEnd() {
  // The SdlRenderer works on `sdlRenderer_`, so it must go before that is destroyed. The null
  // checks below cover an Open that failed halfway.
  renderer_.reset();
  if (sdlRenderer_)
    SDL_DestroyRenderer(sdlRenderer_);
  if (window_)
    SDL_DestroyWindow(window_);
  QuitVideo();
}

// Replaces the field's text and collapses the selection to `caret`, counted in characters. The
// caret is clamped against the text read back from the field, not the one passed in. The object
// must have an InputField, since the pointer is not checked here.
void SdlFrontEnd::SetFieldText(GameObject& object, std::string text, size_t caret) {
  auto* field = object.GetComponent<InputField>();
  field->SetText(std::move(text));
  auto& s = renderer_->State();
  s.caret = s.anchor = std::min(caret, CharCount(field->text()));
  dirty_ = true;
}

// Ends the edit and reports the final text. Focus is cleared before onEndEdit runs, so its
// listeners already see the edit as over. If the focused object has been destroyed, only the state
// is reset.
void SdlFrontEnd::EndEdit(Device& device) {
  (void)device;
  auto& s = renderer_->State();
  GameObject* object = s.focused.Get();
  s.focused = nullptr;
  SDL_StopTextInput();
  dirty_ = true;
  if (!object)
    return;
  if (auto* field = object->GetComponent<InputField>())
    field->onEndEdit.Emit(field->text());
}

// Hover is tracked for buttons alone, and a redraw is asked for only when the hovered button
// changes, so plain mouse movement costs no drawing. It uses the layout as it stands, without the
// Relayout done for presses and releases.
void SdlFrontEnd::PointerMove(Device& device, float x, float y) {
  (void)device;
  const WidgetLayout::Item* hit = renderer_->Layout().HitTest(x, y);
  GameObject* over = hit && hit->kind == WidgetLayout::Kind::Button ? hit->object : nullptr;
  if (renderer_->State().hovered.Get() != over) {
    renderer_->State().hovered = over;
    dirty_ = true;
  }
}

void SdlFrontEnd::PointerDown(Device& device, float x, float y) {
  // The device may have changed since the last draw, so the boxes are recomputed before anything
  // is hit-tested against them.
  renderer_->Relayout(device);
  auto& s = renderer_->State();
  dirty_ = true;
  if (GameObject* open = s.openDropdown.Get()) {
    const int option = renderer_->DropdownOptionAt(x, y);
    s.openDropdown = nullptr;
    if (option >= 0)
      device.Events().Choose(open->Path(), option);
    return;  // a touch outside the open list only closes it
  }
  const WidgetLayout::Item* hit = renderer_->Layout().HitTest(x, y);
  const bool onField = hit && hit->kind == WidgetLayout::Kind::InputField;
  // What is needed from `hit` is copied out now, because EndEdit below runs listeners. The target
  // is held in a Ref and read again afterwards for the same reason.
  const Box box = hit ? hit->box : Box{};
  Ref<GameObject> targetRef(hit ? hit->object : nullptr);
  if (s.focused.Get() && s.focused.Get() != targetRef.Get())
    EndEdit(device);  // its listeners may hide or destroy what was touched
  GameObject* target = targetRef.Get();
  s.pressed = target;
  if (!onField || !target)
    return;
  auto* field = target->GetComponent<InputField>();
  if (!field)
    return;
  // Focus is granted here and not through device.Events(), so this code has to check for itself
  // that the field can be used.
  if (!field->interactable || !field->enabled() || !target->activeInHierarchy())
    return;
  if (s.focused.Get() != target) {
    s.focused = target;
    SDL_StartTextInput();
    // SDL expects window coordinates here, while `box` is in canvas pixels. The rectangle tells an
    // input method where the text is being typed.
    const Box at = renderer_->ToWindowPoints(box);
    const SDL_Rect r{static_cast<int>(at.x), static_cast<int>(at.y), static_cast<int>(at.w),
                     static_cast<int>(at.h)};
    SDL_SetTextInputRect(&r);
  }
  // This also runs for a field that already has focus, where a touch just moves the caret and
  // drops the selection.
  s.caret = s.anchor = renderer_->CaretAt(*target, x);
}

void SdlFrontEnd::PointerUp(Device& device, float x, float y) {
  renderer_->Relayout(device);
  auto& s = renderer_->State();
  // The press is taken and cleared before any test, so a release that hits nothing still ends it.
  GameObject* pressed = s.pressed.Get();
  s.pressed = nullptr;
  dirty_ = true;
  const WidgetLayout::Item* hit = renderer_->Layout().HitTest(x, y);
  // A tap lands where it was pressed; sliding off a control cancels it, as on a phone.
  if (!hit || !pressed || hit->object != pressed)
    return;
  const std::string path = pressed->Path();
  switch (hit->kind) {
    case WidgetLayout::Kind::Button:
      device.Events().Press(path);
      break;
    case WidgetLayout::Kind::Toggle:
      device.Events().SetToggle(path, !pressed->GetComponent<Toggle>()->isOn());
      break;
    case WidgetLayout::Kind::Dropdown: {
      auto* d = pressed->GetComponent<Dropdown>();
      // An open list is state of the front end, so it is opened here; the choice itself goes to
      // the device from PointerDown.
      if (d->interactable && d->enabled() && !d->options.empty())
        s.openDropdown = pressed;
      break;
    }
    case WidgetLayout::Kind::RichText: {
      // The flow works in coordinates relative to its own box, so the box's corner is subtracted
      // first.
      const int byte = hit->flow->ByteAt(x - hit->box.x, y - hit->box.y);
      const std::string link = pressed->GetComponent<RichText>()->LinkAtCharacter(byte);
      if (!link.empty())
        device.Events().TapLink(path, link);
      break;
    }
    default:
      break;
  }
}

// Puts typed or pasted text in place of the selection. With "héllo", anchor 1 and caret 3, typing
// "a" replaces "él", giving "halo" with the caret at 2.
void SdlFrontEnd::TypeText(Device& device, const char* text) {
  (void)device;
  auto& s = renderer_->State();
  GameObject* object = s.focused.Get();
  if (!object)
    return;
  auto* field = object->GetComponent<InputField>();
  if (!field || !field->interactable || !field->enabled() || !object->activeInHierarchy()) {
    // The field went away (its panel hidden, its scene unloaded) while it had the keyboard.
    s.focused = nullptr;
    SDL_StopTextInput();
    return;
  }
  std::string typed = text;
  // Unwanted characters are dropped one by one instead of refusing the whole input: "1a2" becomes
  // "12", and a minus sign is lost.
  if (field->contentType == InputField::ContentType::IntegerNumber)
    std::erase_if(typed, [](char c) { return c < '0' || c > '9'; });
  if (typed.empty())
    return;
  const std::string& value = field->text();
  const size_t n = CharCount(value);
  // The ends are ordered because the caret may lie before the anchor, and clamped because the text
  // may have become shorter since they were set.
  const size_t a = std::min(std::min(s.anchor, s.caret), n);
  const size_t b = std::min(std::max(s.anchor, s.caret), n);
  std::string next = value.substr(0, ByteOf(value, a)) + typed + value.substr(ByteOf(value, b));
  SetFieldText(*object, std::move(next), a + CharCount(typed));
}

void SdlFrontEnd::Key(Device& device, const SDL_KeyboardEvent& key) {
  auto& s = renderer_->State();
  const SDL_Keycode code = key.keysym.sym;
  const bool ctrl = (key.keysym.mod & KMOD_CTRL) != 0;
  const bool shift = (key.keysym.mod & KMOD_SHIFT) != 0;
  dirty_ = true;
  if (GameObject* object = s.focused.Get(); object && !object->activeInHierarchy()) {
    s.focused = nullptr;  // hidden while focused: keys go back to the game
    SDL_StopTextInput();
  }
  if (GameObject* object = s.focused.Get()) {
    auto* field = object->GetComponent<InputField>();
    if (!field) {
      s.focused = nullptr;
      return;
    }
    // A copy, because SetFieldText changes the field while pieces of the old text may still be
    // needed.
    const std::string value = field->text();
    const size_t n = CharCount(value);
    const size_t a = std::min(std::min(s.anchor, s.caret), n);
    const size_t b = std::min(std::max(s.anchor, s.caret), n);
    const bool secret = field->contentType == InputField::ContentType::Password;
    // Holding shift leaves the anchor where it is, so the selection stretches to the new caret;
    // otherwise both move together.
    auto move = [&](size_t to) {
      s.caret = std::min(to, n);
      if (!shift)
        s.anchor = s.caret;
    };
    auto* clipboard = device.GetServices().Get<Clipboard>();
    switch (code) {
      case SDLK_BACKSPACE:
      case SDLK_DELETE: {
        // With a selection both keys remove just that. Without one, the range grows by one
        // character to the left for Backspace or to the right for Delete, and stays empty at the
        // ends of the text.
        size_t from = a, to = b;
        if (a == b) {
          if (code == SDLK_BACKSPACE && a > 0)
            from = a - 1;
          if (code == SDLK_DELETE && b < n)
            to = b + 1;
        }
        if (from != to && field->interactable)
          SetFieldText(*object,
                       value.substr(0, ByteOf(value, from)) + value.substr(ByteOf(value, to)),
                       from);
        return;
      }
      case SDLK_LEFT:
        // Without shift, a selection collapses to its left end and the caret takes no step; the
        // right arrow does the same with the right end.
        move(a == b || shift ? (s.caret > 0 ? s.caret - 1 : 0) : a);
        return;
      case SDLK_RIGHT:
        move(a == b || shift ? s.caret + 1 : b);
        return;
      case SDLK_HOME:
        move(0);
        return;
      case SDLK_END:
        move(n);
        return;
      case SDLK_RETURN:
      case SDLK_KP_ENTER:
      case SDLK_TAB:
      case SDLK_ESCAPE:
        // Each of these keys keeps what was typed, Escape included, and reports it through
        // onEndEdit.
        EndEdit(device);
        return;
      default:
        break;
    }
    if (ctrl && code == SDLK_a) {
      s.anchor = 0;
      s.caret = n;
    } else if (ctrl && (code == SDLK_c || code == SDLK_x) && clipboard && !secret && a != b) {
      // A password never leaves its field.
      clipboard->SetText(value.substr(ByteOf(value, a), ByteOf(value, b) - ByteOf(value, a)));
      // Cutting from a field that is not interactable still copies, but leaves its text alone.
      if (code == SDLK_x && field->interactable)
        SetFieldText(*object, value.substr(0, ByteOf(value, a)) + value.substr(ByteOf(value, b)),
                     a);
    } else if (ctrl && code == SDLK_v && clipboard) {
      std::string pasted = clipboard->GetText();
      std::erase_if(pasted, [](char c) { return c == '\n' || c == '\r'; });
      // Going through TypeText gives pasted text the same digit filter and selection replacement
      // as typed text.
      TypeText(device, pasted.c_str());
    }
    // While a field has the keyboard, no key goes on to the device's input.
    return;
  }
  switch (code) {
    case SDLK_ESCAPE:
    case SDLK_AC_BACK:
      // An open list takes the first Escape or back key; the device sees the next one.
      if (s.openDropdown.Get()) {
        s.openDropdown = nullptr;
      } else {
        device.GetInput().PressKey(KeyCode::Escape);
      }
      break;
    case SDLK_RETURN:
      device.GetInput().PressKey(KeyCode::Return);
      break;
    case SDLK_SPACE:
      device.GetInput().PressKey(KeyCode::Space);
      break;
    case SDLK_BACKSPACE:
      device.GetInput().PressKey(KeyCode::Backspace);
      break;
    case SDLK_i:
      if (options_.developerKeys)
        device.GetInput().PressKey(KeyCode::I);
      break;
    default:
      break;
  }
}

void SdlFrontEnd::Handle(Device& device, const SDL_Event& e) {
  float x = 0, y = 0;
  switch (e.type) {
    case SDL_QUIT:
      device.App().Quit();
      break;
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.button == SDL_BUTTON_LEFT && renderer_->ToCanvas(e.button.x, e.button.y, x, y))
        PointerDown(device, x, y);
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.button == SDL_BUTTON_LEFT) {
        // The result is ignored on purpose: PointerUp must run even for a release outside the
        // canvas, or the press would stay pending.
        renderer_->ToCanvas(e.button.x, e.button.y, x, y);
        PointerUp(device, x, y);
      }
      break;
    case SDL_MOUSEMOTION:
      if (renderer_->ToCanvas(e.motion.x, e.motion.y, x, y))
        PointerMove(device, x, y);
      break;
    case SDL_KEYDOWN:
      Key(device, e.key);
      break;
    case SDL_TEXTINPUT:
      // Characters arrive here, not from SDL_KEYDOWN, so Key inserts no letters itself.
      TypeText(device, e.text.text);
      break;
    case SDL_WINDOWEVENT: {
      switch (e.window.event) {
        case SDL_WINDOWEVENT_MINIMIZED:
          minimised_ = true;
          break;
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
          minimised_ = false;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          focusLost_ = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          focusLost_ = false;
          break;
        default:
          break;
      }
      dirty_ = true;
      const bool paused = minimised_ || focusLost_;
      // Minimising often brings a focus loss too, so Pause is called only when the combined state
      // changes. A window restored without focus stays paused until focus returns.
      if (paused != paused_) {
        paused_ = paused;
        device.App().Pause(paused);
      }
      break;
    }
    default:
      break;
  }
}

bool SdlFrontEnd::Busy(Device& device) const {
  return device.Tweens().Count() > 0 || device.Routines().Count() > 0 ||
         device.Invokes().Count() > 0 || device.Scenes().IsLoadPending();
}

// Hashes the visible tree plus the interaction state kept by the renderer, which the device's
// objects know nothing about.
uint64_t SdlFrontEnd::Signature(Device& device) {
  Hash hash;
  for (GameObject* root : device.RootObjects())
    HashTree(hash, *root);
  const auto& s = renderer_->State();
  hash.Value(s.focused.Get());
  hash.Value(s.caret);
  hash.Value(s.anchor);
  hash.Value(s.openDropdown.Get());
  hash.Value(s.pressed.Get());
  hash.Value(s.hovered.Get());
  return hash.h;
}

void SdlFrontEnd::Pump(Device& device, int waitMs) {
  SDL_Event e;
  // Only the first event is waited for; the rest of the queue is then drained at once, so a burst
  // of events is followed by one step. The wait is kept from going negative because SDL takes -1
  // as no time limit.
  if (SDL_WaitEventTimeout(&e, std::max(0, waitMs)) == 1) {
    Handle(device, e);
    while (SDL_PollEvent(&e) == 1)
      Handle(device, e);
  }
}

bool SdlFrontEnd::Tick(Device& device, int waitMs) {
  Pump(device, waitMs);
  device.Step();
  return Present(device);
}

bool SdlFrontEnd::Present(Device& device) {
  const uint64_t signature = Signature(device);
  // `dirty_` covers changes the signature does not see, such as a resized window.
  if (!dirty_ && signature == lastSignature_)
    return false;
  dirty_ = false;
  lastSignature_ = signature;
  renderer_->Draw(device);
  return true;
}

int SdlFrontEnd::Run(Device& device, int maxFrames) {
  using Clock = std::chrono::steady_clock;
  int frames = 0;
  auto last = Clock::now();
  while (!device.App().QuitRequested()) {
    int waitMs = kIdleWaitMs;
    if (Busy(device) || dirty_) {
      // Something moves: keep to 60 frames a second (vsync may already hold us to it).
      const double spent = std::chrono::duration<double>(Clock::now() - last).count();
      waitMs = std::max(0, static_cast<int>((kFrameSeconds - spent) * 1000));
    }
    last = Clock::now();
    if (Tick(device, waitMs))
      ++frames;
    // Only drawn frames count, so with a limit set a still screen keeps the loop running until
    // something is drawn or the device quits.
    if (maxFrames > 0 && frames >= maxFrames)
      break;
  }
  return frames;
}

}  // namespace platform::sdl
