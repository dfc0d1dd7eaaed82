/*
 * Builds a fixed scene under one "Canvas" root: loose pictures and a seat at set positions, then a
 * panel of widgets that get no position and are left to the layout. The two helpers create an
 * object, attach its component and return that component so the caller can adjust it. Object names
 * and nesting must match the path constants in the header, or lookups by those paths find nothing.
 */
#include "platform/media/sdl/WidgetGallery.h"

#include <string>

#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Dropdown.h"
#include "platform/engine/Image.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Panel.h"
#include "platform/engine/RichText.h"
#include "platform/engine/Text.h"
#include "platform/engine/Toggle.h"

namespace platform::sdl {
namespace {

Image& Picture(Device& d, GameObject& parent, const char* name, const char* id, Vec3 at) {
  GameObject& o = d.CreateObject(name, &parent);
  o.SetLocalPosition(at);
  auto& image = o.AddComponent<Image>();
  image.picture = id;
  return image;
}

// The caption is a child object because WidgetLayout draws a control's label children as its
// captions and sizes buttons by them.
Button& MakeButton(Device& d, GameObject& parent, const char* name, const char* caption) {
  GameObject& o = d.CreateObject(name, &parent);
  auto& button = o.AddComponent<Button>();
  d.CreateObject("Caption", &o).AddComponent<Text>().text = caption;
  return button;
}

}  // namespace

void WidgetGallery::Build(Device& d) {
  auto scope = d.Build();
  GameObject& canvas = d.CreateObject("Canvas");

  // Free pictures around the card, placed from the canvas centre, y up.
  GameObject& table = d.CreateObject("Table", &canvas);
  Picture(d, table, "Felt", "table", {-450, 240, 0});
  const char* cards[] = {"card/AS", "card/TH", "card/KD", "card/7C", "card/back"};
  // Steps of 56 run from x = -560 to -336.
  for (int i = 0; i < 5; ++i)
    Picture(d, table, ("Card" + std::to_string(i)).c_str(), cards[i], {-560.0f + 56.0f * i, 60, 0});
  const char* chips[] = {"chip/10", "chip/50", "chip/100", "chip/500", "chip/1000"};
  for (int i = 0; i < 5; ++i)
    Picture(d, table, ("Chip" + std::to_string(i)).c_str(), chips[i],
            {-560.0f + 56.0f * i, -60, 0});
  GameObject& avatars = d.CreateObject("Avatars", &canvas);
  // Two columns, filled row by row: i / 2 is integer division, so avatar 5 lands at x = 540, y =
  // 20.
  for (int i = 0; i < 8; ++i)
    Picture(d, avatars, ("Avatar" + std::to_string(i)).c_str(),
            ("avatar/" + std::to_string(i)).c_str(),
            {430.0f + 110.0f * static_cast<float>(i % 2), 240.0f - 110.0f * (i / 2), 0});
  GameObject& seat = d.CreateObject("Seat", &canvas);
  seat.SetLocalPosition({-470, -210, 0});
  Picture(d, seat, "Avatar", "avatar/3", {});
  // Shares the avatar's position, so the ring surrounds that picture.
  Picture(d, seat, "Ring", "ring", {}).fillAmount = 0.5f;
  Picture(d, seat, "Bubble", "bubble", {120, 0, 0});
  auto& bubbleText = d.CreateObject("Said", &seat).AddComponent<Text>();
  // Same offset as the bubble, and created after it so the words are laid out later and lie on
  // top.
  bubbleText.gameObject().SetLocalPosition({120, 0, 0});
  bubbleText.text = "Call";

  GameObject& panel = d.CreateObject("Gallery", &canvas);
  // The Panel component makes WidgetLayout treat this object as a card and stack its children in
  // creation order, so reordering the calls below reorders the rows.
  panel.AddComponent<Panel>();
  auto& notice = d.CreateObject("Notice", &panel).AddComponent<RichText>();
  notice.text = std::string("Help and rules: <color=blue><b><u><link=\"") + kLinkAddress + "\">" +
                kLinkAddress + "</link></u></b></color> (tap it)";
  auto& name = d.CreateObject("Name", &panel).AddComponent<InputField>();
  name.SetTextWithoutNotify("রহিম উদ্দিন Rahim");
  auto& secret = d.CreateObject("Secret", &panel).AddComponent<InputField>();
  secret.contentType = InputField::ContentType::Password;
  secret.SetTextWithoutNotify("hunter22");
  d.CreateObject("Remember", &panel).AddComponent<Toggle>().SetIsOnWithoutNotify(true);
  auto& stake = d.CreateObject("Stake", &panel).AddComponent<Dropdown>();
  stake.options = {"10", "50", "100", "500", "1000"};
  // The index counts from zero, so 2 selects "100".
  stake.SetValueWithoutNotify(2);
  MakeButton(d, panel, "Play", "Play");
  MakeButton(d, panel, "Locked", "Locked until signed in").interactable = false;
}

}  // namespace platform::sdl
