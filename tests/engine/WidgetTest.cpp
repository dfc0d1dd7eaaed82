/*
 * Drives the widgets the way a user would, through the device's event system, and checks both the
 * result it returns and what the listeners hear. Press, Type, SetToggle, Choose and TapLink find
 * their widget by object path and then act on it, so state set directly on the widget decides the
 * outcome. The last tests go below the widgets: RichText parsing is compared span by span, and
 * Signal, the type behind such callbacks, is put through changes made by its own listeners during
 * an emit.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Dropdown.h"
#include "platform/engine/InputField.h"
#include "platform/engine/RichText.h"
#include "platform/engine/Toggle.h"

using namespace platform;
using Result = EventSystem::Result;

TEST(WidgetTest, ButtonIsPressedOnlyWhenReachable) {
  Device d;
  GameObject& canvas = d.CreateObject("Canvas");
  GameObject& go = d.CreateObject("Call", &canvas);
  Button& b = go.AddComponent<Button>();
  int clicks = 0;
  b.onClick.Connect([&] { ++clicks; });

  EXPECT_EQ(d.Events().Press("Canvas/Call"), Result::Done);
  b.interactable = false;
  EXPECT_EQ(d.Events().Press("Canvas/Call"), Result::NotInteractable);
  b.interactable = true;
  b.SetEnabled(false);
  EXPECT_EQ(d.Events().Press("Canvas/Call"), Result::NotInteractable);
  b.SetEnabled(true);
  // Switching off the parent is enough: the button's own object is untouched, yet the press
  // reports Inactive, not NotInteractable.
  canvas.SetActive(false);
  EXPECT_EQ(d.Events().Press("Canvas/Call"), Result::Inactive);
  canvas.SetActive(true);
  EXPECT_EQ(d.Events().Press("Canvas/Missing"), Result::NotFound);
  EXPECT_EQ(d.Events().Press("Canvas"), Result::NoWidget);
  // Only the first press got through; the refused ones did not emit.
  EXPECT_EQ(clicks, 1);
}

TEST(WidgetTest, ListenerOfADestroyedComponentIsNotCalled) {
  Device d;
  Button& b = d.CreateObject("B").AddComponent<Button>();
  GameObject& listenerObject = d.CreateObject("L");
  // Any component can own a connection; a Button serves here just to have one whose lifetime can
  // be ended.
  Button& owner = listenerObject.AddComponent<Button>();
  int calls = 0;
  b.onClick.Connect(owner, [&] { ++calls; });
  d.Destroy(listenerObject);
  d.Step();
  d.Events().Press("B");
  EXPECT_EQ(calls, 0);
  // The connection is dropped from the signal altogether, not merely skipped.
  EXPECT_EQ(b.onClick.Count(), 0u);
}

TEST(WidgetTest, InputToggleAndDropdown) {
  Device d;
  InputField& f = d.CreateObject("Password").AddComponent<InputField>();
  f.contentType = InputField::ContentType::Password;
  std::string ended;
  f.onEndEdit.Connect([&](const std::string& s) { ended = s; });
  EXPECT_EQ(d.Events().Type("Password", "s3cret"), Result::Done);
  EXPECT_EQ(f.text(), "s3cret");
  // Masking affects the display alone; text() and onEndEdit carry what was typed.
  EXPECT_EQ(f.DisplayText(), "******");
  EXPECT_EQ(ended, "s3cret");

  InputField& name = d.CreateObject("Name").AddComponent<InputField>();
  name.characterLimit = 3;
  const std::string bangla = "\xE0\xA6\xB0\xE0\xA6\xB9\xE0\xA6\xBF\xE0\xA6\xAE";  // four characters
  // Each Bangla character takes three bytes, so a limit of 3 keeps 9 bytes of the pure text. With
  // a leading "a" it keeps 1 + 6 bytes, where a byte limit would cut into a character.
  const std::pair<std::string, std::string> limited[] = {{"0171234", "017"},
                                                         {"ab", "ab"},
                                                         {bangla, bangla.substr(0, 9)},
                                                         {"a" + bangla, "a" + bangla.substr(0, 6)}};
  for (const auto& [typed, kept] : limited) {
    d.Events().Type("Name", typed);
    EXPECT_EQ(name.text(), kept) << "the limit counts characters and never splits one";
  }

  Toggle& t = d.CreateObject("T").AddComponent<Toggle>();
  int changes = 0;
  t.onValueChanged.Connect([&](bool) { ++changes; });
  d.Events().SetToggle("T", true);
  // Setting the value it already has must not notify again.
  d.Events().SetToggle("T", true);
  EXPECT_TRUE(t.isOn());
  EXPECT_EQ(changes, 1);

  Dropdown& dd = d.CreateObject("D").AddComponent<Dropdown>();
  dd.options = {"bKash", "Nagad", "Rocket"};
  // Index 7 is past the three options and is clamped to the last one, 2.
  d.Events().Choose("D", 7);
  EXPECT_EQ(dd.value(), 2);
  EXPECT_EQ(dd.SelectedText(), "Rocket");
}

TEST(WidgetTest, RichTextMarkupAndLinks) {
  using Span = RichText::Span;
  struct Case {
    std::string markup;
    std::vector<Span> spans;
  };
  const Color32 black = Color32::Black(), red = Color32::Red();
  // Markup that cannot be understood stays in the text as typed, including the closing tag of a
  // bad colour. A ">" inside a quoted link does not end the tag, and the two extra hex digits are
  // alpha: 80 gives 128.
  const Case cases[] = {
      {"plain", {{"plain", black}}},
      {"a<b>b</b>", {{"a", black}, {"b", black, true}}},
      {"<color=#FF0000>x</color>y", {{"x", red}, {"y", black}}},
      {"<color=#FF000080>x</color>", {{"x", {255, 0, 0, 128}}}},
      {"<link=\"wa\"><u>chat</u></link>!", {{"chat", black, false, true, "wa"}, {"!", black}}},
      {"1 < 2 <i>", {{"1 < 2 <i>", black}}},
      {"<link=\"https://x/?q=a>b\">go</link>", {{"go", black, false, false, "https://x/?q=a>b"}}},
      {"<color=nope>x</color>", {{"<color=nope>x</color>", black}}},
      {"<color=red>x</color>", {{"x", red}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(RichText::Parse(c.markup, black), c.spans) << c.markup;

  Device d;
  RichText& label = d.CreateObject("Notice").AddComponent<RichText>();
  label.text = "Call <link=\"tel\">us</link> now";
  std::string tapped;
  label.onLinkClicked.Connect([&](const std::string& id) { tapped = id; });
  EXPECT_EQ(label.PlainText(), "Call us now");
  // Positions count the visible text, without tags: in "Call us now" the "u" is character 5 and
  // the space before it 4.
  EXPECT_EQ(label.LinkAtCharacter(5), "tel");
  EXPECT_EQ(label.LinkAtCharacter(4), "");
  EXPECT_FALSE(label.TapCharacter(0));
  EXPECT_EQ(d.Events().TapLink("Notice", "tel"), Result::Done);
  EXPECT_EQ(tapped, "tel");
}

// Listeners may reconnect, disconnect, emit again or destroy the signal's owner while it emits.
TEST(WidgetTest, SignalSurvivesWhatItsListenersDo) {
  std::vector<std::string> heard;
  auto signal = std::make_unique<Signal<int>>();
  // Captured by reference below, because the first listener needs an id that exists only after the
  // second has been connected.
  Signal<int>::Id second = 0;
  signal->Connect([&](int v) {
    heard.push_back("a" + std::to_string(v));
    // The nested emit comes through here again, so disconnecting an id that is already gone has to
    // be harmless.
    signal->Disconnect(second);
    signal->Connect([&](int w) { heard.push_back("late" + std::to_string(w)); });
    // Without this condition every nested emit would start another one.
    if (v == 1)
      signal->Emit(2);
  });
  second = signal->Connect([&](int v) { heard.push_back("b" + std::to_string(v)); });
  signal->Connect([&](int v) {
    heard.push_back("c" + std::to_string(v));
    if (v == 1)
      signal.reset();  // the owner of the signal goes away inside its own emit
  });
  signal->Connect([&](int v) { heard.push_back("d" + std::to_string(v)); });
  // Runs a1, then the nested emit gives a2, c2, d2 and late2. Back in the outer emit, b is gone
  // and c1 destroys the signal, so d1 is not heard.
  signal->Emit(1);
  EXPECT_EQ(signal, nullptr);
  // The nested emit reaches the listeners that were there when it began (minus the removed one);
  // listeners added during an emit wait for the next one; the outer emit stops once the signal
  // is gone.
  EXPECT_EQ(heard, (std::vector<std::string>{"a1", "a2", "c2", "d2", "late2", "c1"}));
}
