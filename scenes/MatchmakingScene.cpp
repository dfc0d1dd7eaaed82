/*
 * Builds the matchmaking scene in code: four menu panels on one canvas, a launcher object, and the
 * table limits the launcher is given. Register stores a builder with the device, and a load of the
 * scene runs Build, which creates the limits and the launcher first so that the panels can be
 * wired to them as they are made. Control comes back through button presses, which reach the
 * launcher or an ExitBtn through a Ref that is tested first. Room and player rows are separate
 * templates that the launcher knows only by name.
 */
#include "scenes/MatchmakingScene.h"

#include <memory>

#include "cards/GameManager.h"
#include "lobby/ExitBtn.h"
#include "lobby/Launcher.h"
#include "lobby/Menu.h"
#include "lobby/MenuManager.h"
#include "lobby/PlayerListItem.h"
#include "lobby/RoomListItem.h"
#include "lobby/SceneFlow.h"
#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/InputField.h"
#include "platform/engine/Panel.h"
#include "platform/engine/Text.h"
#include "platform/net/NetworkView.h"
#include "scenes/MenuStakeControls.h"

namespace scenes {

using platform::Button;
using platform::Device;
using platform::GameObject;
using platform::Ref;
using platform::Text;

namespace {

// Returns the component itself so that callers can wire its address into other objects, as Build
// does with the launcher's errorText.
Text& Label(Device& d, GameObject& parent, const char* name, const char* text = "") {
  auto& label = d.CreateObject(name, &parent).AddComponent<Text>();
  label.text = text;
  return label;
}

// The action is a callable that takes a T&. The press handler holds a Ref, not a plain reference,
// so a press does nothing once the Ref tests false.
template <class T, class F>
Button& MakeButton(Device& d, GameObject& parent, const char* name, const char* caption, T& target,
                   F action) {
  GameObject& object = d.CreateObject(name, &parent);
  auto& button = object.AddComponent<Button>();
  Label(d, object, "Caption", caption);
  Ref<T> ref(target);
  button.onClick.Connect(button, [ref, action] {
    if (ref)
      action(*ref.Get());
  });
  return button;
}

// The object name forms the path ("Loading" gives "Canvas/Loading"), while menuName is a separate,
// lower-case key on the Menu. The panel is switched off before it is returned, so a new menu stays
// hidden until it is opened.
lobby::Menu& MakeMenu(Device& d, GameObject& canvas, lobby::MenuManager& menus, const char* name,
                      const char* menuName) {
  GameObject& panel = d.CreateObject(name, &canvas);
  panel.AddComponent<platform::Panel>();
  auto& menu = panel.AddComponent<lobby::Menu>();
  menu.menuName = menuName;
  panel.SetActive(false);
  menus.menus.emplace_back(menu);
  return menu;
}

// Back buttons do what the back key does.
void BackButton(Device& d, GameObject& parent, const char* name) {
  GameObject& object = d.CreateObject(name, &parent);
  auto& button = object.AddComponent<Button>();
  Label(d, object, "Caption", "Back");
  auto& exit = object.AddComponent<lobby::ExitBtn>();
  Ref<lobby::ExitBtn> ref(exit);
  button.onClick.Connect(button, [ref] {
    if (ref)
      ref->OnClick();
  });
}

}  // namespace

void MatchmakingScene::Register(Device& device, Extras extras) {
  // The stored builder owns the extras and passes them by const reference, so a second load of the
  // scene can run them again.
  device.Scenes().Register(kBuildIndex, kName,
                           [extras = std::move(extras)](Device& d) { Build(d, extras); });

  device.Templates().Register(kRoomRowTemplate, [](Device& d, GameObject* parent) -> GameObject& {
    GameObject& row = d.CreateObject(kRoomRowTemplate, parent);
    auto& button = row.AddComponent<Button>();
    auto& item = row.AddComponent<lobby::RoomListItem>();
    item.text = &Label(d, row, "Label");
    // The item sits on the same object as its button, so a press on a row acts on that row's own
    // item.
    Ref<lobby::RoomListItem> ref(item);
    button.onClick.Connect(button, [ref] {
      if (ref)
        ref->OnClick();
    });
    return row;
  });
  device.Templates().Register(kPlayerRowTemplate, [](Device& d, GameObject* parent) -> GameObject& {
    GameObject& row = d.CreateObject(kPlayerRowTemplate, parent);
    auto& item = row.AddComponent<lobby::PlayerListItem>();
    item.text = &Label(d, row, "Label");
    return row;
  });
}

void MatchmakingScene::Build(Device& d, const Extras& extras) {
  // Kept in a named variable so that it lives until Build returns; the objects below and those of
  // the extras are all made while it exists.
  auto scope = d.Build();

  AddLoadLevel(d);

  GameObject& config = d.CreateObject(kGameManager);
  auto& limits = config.AddComponent<cards::GameManager>();
  limits.cardDatabase = std::make_shared<cards::CardDatabase>(cards::CardDatabase::Standard());
  limits.MinPlayer = lobby::scene::kMinPlayer;
  limits.MaxPlayer = lobby::scene::kMaxPlayer;

  GameObject& canvas = d.CreateObject("Canvas");
  auto& menus = canvas.AddComponent<lobby::MenuManager>();

  GameObject& launcherObject = d.CreateObject(kLauncher);
  // The view number is a constant, so each device that builds this scene gives the launcher's view
  // the same one.
  launcherObject.AddComponent<platform::net::NetworkView>().SetSceneViewID(
      lobby::scene::kMatchmakingViewId);
  auto& launcher = launcherObject.AddComponent<lobby::Launcher>();
  launcher.gameManager = &limits;
  // These are template names, not objects, so they must stay equal to the names used in Register.
  launcher.roomListItemPrefab = kRoomRowTemplate;
  launcher.playerListItemPrefab = kPlayerRowTemplate;

  // Shown until the lobby is joined.
  MakeMenu(d, canvas, menus, "Loading", "loading").Open();
  // Open was chained onto the call above, so no reference to the panel was kept and it is looked
  // up by path. Renaming "Canvas" or "Loading" needs the same change in kLoadingMenu.
  Label(d, *d.Find(kLoadingMenu), "Message", "Finding a table...");

  GameObject& title = MakeMenu(d, canvas, menus, "Title", "title").gameObject();
  launcher.roomNameInputField =
      &d.CreateObject("RoomName", &title).AddComponent<platform::InputField>();
  launcher.roomListContent = &d.CreateObject("RoomList", &title);
  MakeButton(d, title, "FindRoom", "Find a table", launcher,
             [](lobby::Launcher& l) { l.WaitForJoinOrCreateRoom(); });
  BackButton(d, title, "Back");

  GameObject& error = MakeMenu(d, canvas, menus, "Error", "error").gameObject();
  launcher.errorText = &Label(d, error, "Message");
  BackButton(d, error, "Back");

  GameObject& room = MakeMenu(d, canvas, menus, "Room", "room").gameObject();
  launcher.roomNameText = &Label(d, room, "RoomName");
  launcher.playerListContent = &d.CreateObject("PlayerList", &room);
  // Both start buttons call the same launcher method and begin hidden. The launcher receives their
  // objects in two separate fields, so it can show or hide each one on its own.
  Button& hostButton = MakeButton(d, room, "StartGameButton", "Start", launcher,
                                  [](lobby::Launcher& l) { l.StarTheRoom(); });
  hostButton.gameObject().SetActive(false);
  launcher.startGameButton = &hostButton.gameObject();
  Button& startControl = MakeButton(d, room, "StartGame", "Start the table", launcher,
                                    [](lobby::Launcher& l) { l.StarTheRoom(); });
  startControl.gameObject().SetActive(false);
  launcher.startGameControl = &startControl.gameObject();
  MakeButton(d, room, "Leave", "Leave", launcher, [](lobby::Launcher& l) { l.LeaveRoom(); });

  // Calling an empty std::function throws, so the default has to be tested for. The extras run
  // last and can therefore find the canvas, the menus and the launcher already in place.
  if (extras)
    extras(d);
}

}  // namespace scenes
