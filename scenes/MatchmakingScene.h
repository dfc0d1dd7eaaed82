#pragma once

#include <functional>

namespace platform {
class Device;
}

namespace scenes {

// Scene 2, "Matchmaking": connects to the room service and seats the player at a table of the
// chosen stake. Four panels ("loading", "title", "error", "room"), one shown at a time. The
// paths below are where a finger (a person, a test, a bot) finds the controls.
class MatchmakingScene {
 public:
  static constexpr int kBuildIndex = 2;
  static constexpr const char* kName = "Matchmaking";

  static constexpr const char* kLauncher = "Launcher";
  static constexpr const char* kGameManager = "GameManager";

  static constexpr const char* kLoadingMenu = "Canvas/Loading";
  static constexpr const char* kTitleMenu = "Canvas/Title";
  static constexpr const char* kRoomNameInput = "Canvas/Title/RoomName";
  static constexpr const char* kRoomList = "Canvas/Title/RoomList";
  static constexpr const char* kFindRoom = "Canvas/Title/FindRoom";
  static constexpr const char* kTitleBack = "Canvas/Title/Back";
  static constexpr const char* kErrorMenu = "Canvas/Error";
  static constexpr const char* kErrorText = "Canvas/Error/Message";
  static constexpr const char* kErrorBack = "Canvas/Error/Back";
  static constexpr const char* kRoomMenu = "Canvas/Room";
  static constexpr const char* kRoomName = "Canvas/Room/RoomName";
  static constexpr const char* kPlayerList = "Canvas/Room/PlayerList";
  static constexpr const char* kStartGameButton = "Canvas/Room/StartGameButton";
  static constexpr const char* kStartGame = "Canvas/Room/StartGame";
  static constexpr const char* kLeaveRoom = "Canvas/Room/Leave";

  // Row templates: a room row (pressable, label "Label") and a player row (label "Label").
  static constexpr const char* kRoomRowTemplate = "RoomListItem";
  static constexpr const char* kPlayerRowTemplate = "PlayerListItem";

  // More objects the scene holds (the room manager that seats the player in "Game"); run while
  // the scene is built, inside the same build scope.
  using Extras = std::function<void(platform::Device&)>;

  // Registers the scene under its build index and name, and the row templates.
  static void Register(platform::Device& device, Extras extras = {});
  // Creates the scene's objects (what a load of the scene runs).
  static void Build(platform::Device& device, const Extras& extras = {});
};

}  // namespace scenes
