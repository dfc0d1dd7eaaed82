#pragma once

#include "lobby/SceneFlow.h"

// Where a finger (a person, a test, a bot) finds the table's controls and labels. Scene paths
// are from the scene root; seat paths are relative to a seat object (a "PlayerController 1"
// copy), which the seating moves under a seat position, so find seats by component
// (scenes::OwnSeat, scenes::Seats) and then their controls by these relative paths.
namespace scenes::GamePaths {

inline constexpr int kBuildIndex = lobby::scene::kGame;
inline constexpr const char* kSceneName = lobby::scene::kGameName;
// Networked templates, created through the network service.
inline constexpr const char* kSeatTemplate = lobby::scene::kSeatTemplate;
inline constexpr const char* kPlayerManagerTemplate = lobby::scene::kPlayerManagerTemplate;

// Fixed view ids of the scene's networked objects.
inline constexpr int kTableViewId = 1;
inline constexpr int kWaitingRoomViewId = 2;
inline constexpr int kDealerViewId = 3;
inline constexpr int kCardDatabaseViewId = 4;

// Scene objects.
inline constexpr const char* kTable = "Table";  // round controller, rank store, show handlers
inline constexpr const char* kWaitingRoom = "WaitingRoom";
inline constexpr const char* kDealer = "Dealer";
inline constexpr const char* kCardDatabase = "CardDatabase";
inline constexpr const char* kSpawnManager = lobby::scene::kSpawnManager;
// A seat position for every player a table room admits: one limit for the room and the scene.
inline constexpr int kSeatPositions = lobby::scene::kMaxPlayer;

// Call controls of the local player (shown while the own seat holds the turn).
inline constexpr const char* kCallControls = "Canvas/CallControls";
inline constexpr const char* kCall = "Canvas/CallControls/Call";
inline constexpr const char* kPack = "Canvas/CallControls/Pack";
// One button for both: "Show" with two players left, "Side Show" with more.
inline constexpr const char* kShow = "Canvas/CallControls/Show";
inline constexpr const char* kShowLabel = "Canvas/CallControls/Show/Label";
// Leaves the table for the main menu; mid-deal, with chips staked, it asks first (the panel
// below, Leave or Stay). scenes::PressExit makes both presses.
inline constexpr const char* kExit = "Canvas/Exit";
inline constexpr const char* kExitConfirm = "Canvas/ExitConfirm";
inline constexpr const char* kExitConfirmMessage = "Canvas/ExitConfirm/Message";
inline constexpr const char* kExitLeave = "Canvas/ExitConfirm/Leave";
inline constexpr const char* kExitStay = "Canvas/ExitConfirm/Back";  // says "Stay"
// The switch-table buttons sit beside the exit button: kSwitchTable + "/" +
// StakeButtonName(stake), "Canvas/Stake500".
inline constexpr const char* kSwitchTable = "Canvas";

// Panels and labels.
inline constexpr const char* kWaitingPanel = "Canvas/WaitingPanel";
inline constexpr const char* kPotLabel = "Canvas/TotalChips/Label";
inline constexpr const char* kWinPanel = "Canvas/WinPanel";
inline constexpr const char* kWinnerLabel = "Canvas/WinPanel/Winner/Label";
// The asked player's answer panel (the device answers at once; the buttons are scene content).
inline constexpr const char* kSideShowPanel = "Canvas/SideShowPanel";
inline constexpr const char* kSideShowAccept = "Canvas/SideShowPanel/Accept";
inline constexpr const char* kSideShowDeny = "Canvas/SideShowPanel/Reject";
inline constexpr const char* kSideShowCountdown = "Canvas/SideShowPanel/Countdown";
inline constexpr const char* kSideShowUserName = "Canvas/SideShowPanel/UserName";
// Both hands of a side show or show, for the players involved: blocks Player0 (requester or
// winner) and Player1, each with Name, Result and Card0 .. Card2.
inline constexpr const char* kSideShowResultPanel = "Canvas/SideShowAnouncePanel";
inline constexpr const char* kSideShowResultName0 = "Canvas/SideShowAnouncePanel/Player0/Name";
inline constexpr const char* kSideShowResultText0 = "Canvas/SideShowAnouncePanel/Player0/Result";
inline constexpr const char* kSideShowResultName1 = "Canvas/SideShowAnouncePanel/Player1/Name";
inline constexpr const char* kSideShowResultText1 = "Canvas/SideShowAnouncePanel/Player1/Result";
// A show or side show asked and being settled, before its result shows: who asked whom.
inline constexpr const char* kShowAsked = "Canvas/ShowAsked";
inline constexpr const char* kShowAskedLabel = "Canvas/ShowAsked/Label";
// On a private table: that it is one, and whether its last deal checked out.
inline constexpr const char* kPrivateMark = "Canvas/PrivateMark";
inline constexpr const char* kPrivateMarkLabel = "Canvas/PrivateMark/Label";
// The side-show result message for everybody else.
inline constexpr const char* kSideShowMessagePanel = "Canvas/SideShowWiningPanel";
inline constexpr const char* kSideShowMessage = "Canvas/SideShowWiningPanel/Message";

// Seat-relative paths (inside a seat object).
inline constexpr const char* kSeatSee = "SeenCards/See";  // the see button of the own seat
inline constexpr const char* kSeatSeeLabel = "SeenCards/See/Label";
inline constexpr const char* kSeatBackCards = "SeenCards/BackCards";
inline constexpr const char* kSeatBubble = "PopUp";
inline constexpr const char* kSeatBubbleText = "PopUp/Text";
inline constexpr const char* kSeatChips = "ChipPanel/ChipCount";  // shown on the owner only
inline constexpr const char* kSeatBetAmount = "BetAmount";
inline constexpr const char* kSeatName = "NameDisplay/Name";
inline constexpr const char* kSeatTimer = "Timer";
inline constexpr const char* kSeatHand = "Hand";

}  // namespace scenes::GamePaths
