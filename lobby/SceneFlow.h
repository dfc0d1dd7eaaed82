#pragma once

#include <array>
#include <cstdint>

// The app's scenes and the values the lobby shares with them.
namespace lobby::scene {

inline constexpr int kSignIn = 0;
inline constexpr int kMainMenu = 1;
inline constexpr int kMatchmaking = 2;
inline constexpr int kGame = 3;

inline constexpr const char* kSignInName = "SignIn";
inline constexpr const char* kMainMenuName = "MainMenu";
inline constexpr const char* kMatchmakingName = "Matchmaking";
// The scene every table room plays, and the only one a room may make a device load.
inline constexpr const char* kGameName = "Game";

// The stakes offered on the main menu and on the table's switch-table buttons.
inline constexpr std::array<int32_t, 5> kTableStakes{10, 50, 100, 500, 1000};

// Table limits: fewest players a host may start with, and most a table seats.
inline constexpr int32_t kMinPlayer = 2;
inline constexpr int32_t kMaxPlayer = 6;

// Fixed view id of the matchmaking scene's networked object (it carries "LoadScene").
inline constexpr int32_t kMatchmakingViewId = 10;

// The main menu's question before the back key signs out and quits: while the menu has it, the
// back key asks (and, asked, takes the answer back) instead of quitting at once.
inline constexpr const char* kQuitConfirm = "Canvas/QuitConfirm";

// The persistent object that creates each device's seat in the table scene; a table switch
// removes it so the next matchmaking visit brings a fresh one.
inline constexpr const char* kRoomManagerObject = "RoomManager";

// The table scene's networked templates and the object holding its seat positions, which the
// lobby's seat creation reads; the scene itself is authored above the lobby.
inline constexpr const char* kSeatTemplate = "PlayerController 1";
inline constexpr const char* kPlayerManagerTemplate = "PlayerManager";
inline constexpr const char* kSpawnManager = "SpawnManager";  // children Seat0 .. Seat5

}  // namespace lobby::scene
