#include <gtest/gtest.h>

#include <string>

#include "../net/NetTestKit.h"
#include "platform/engine/Image.h"
#include "platform/engine/Text.h"
#include "ui/UsernameDisplay.h"

namespace ui::testing {
namespace {

using platform::Device;
using platform::GameObject;
using platform::net::NetworkView;
using platform::net::testkit::Phones;

// A seat's name display as the seat template makes it: on the seat object, with its view, a
// name label and an avatar picture.
UsernameDisplay& AddDisplay(Device& d, GameObject& seat) {
  auto& display = seat.AddComponent<UsernameDisplay>();
  display.playerPV = seat.GetComponent<NetworkView>();
  display.text = &d.CreateObject("Name", &seat).AddComponent<platform::Text>();
  display.AvatarIcon = &d.CreateObject("Avatar", &seat).AddComponent<platform::Image>();
  return display;
}

// Two phones at one table: each device's copy of a seat shows its owner's name, not the name of
// the device it is shown on.
TEST(UsernameDisplayTest, EachCopyOfASeatShowsItsOwnersName) {
  Phones phones;
  Device& a = phones.Add("a");
  Device& b = phones.Add("b");
  Phones::Net(a).SetNickName("Rahim");
  Phones::Net(b).SetNickName("Karim");
  phones.EnterRoom(a);
  phones.EnterRoom(b);
  Phones::Net(a).Instantiate("PlayerController 1");
  phones.Settle();
  ASSERT_EQ(Phones::Seats(a).size(), 1u);
  ASSERT_EQ(Phones::Seats(b).size(), 1u);
  auto& own = AddDisplay(a, Phones::Seats(a)[0]->gameObject());
  auto& copy = AddDisplay(b, Phones::Seats(b)[0]->gameObject());
  phones.Step();
  EXPECT_EQ(own.text->text, "Rahim");
  EXPECT_EQ(copy.text->text, "Rahim");
}

TEST(UsernameDisplayTest, AvatarIsOneOfTheSetAndAnythingElseKeepsTheShownOne) {
  Device d;
  GameObject& seat = d.CreateObject("Seat");
  seat.AddComponent<NetworkView>();
  auto& display = AddDisplay(d, seat);
  d.Step();
  EXPECT_EQ(display.text->text, "") << "no room, no owner, no name";
  EXPECT_EQ(display.AvatarNumber(), -1);
  display.UpdatedUserAvatar(0);
  EXPECT_EQ(display.AvatarIcon->picture, "Avatar0");
  display.UpdatedUserAvatar(UsernameDisplay::kAvatarCount - 1);
  EXPECT_EQ(display.AvatarIcon->picture, "Avatar7");
  for (int32_t outside : {-1, UsernameDisplay::kAvatarCount, 1000}) {
    SCOPED_TRACE(outside);
    display.UpdatedUserAvatar(outside);
    EXPECT_EQ(display.AvatarIcon->picture, "Avatar7");
    EXPECT_EQ(display.AvatarNumber(), 7);
    EXPECT_EQ(d.Log().Count(platform::DeviceLog::Level::Warning,
                            "Avatar " + std::to_string(outside) + " is not one of the avatars"),
              1);
  }
}

}  // namespace
}  // namespace ui::testing
