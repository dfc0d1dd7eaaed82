/*
 * Checks a toggle that switches a password field between masked and plain display and changes its
 * caption to match. The fixture builds a form whose toggle button calls TogglePasswordVisibility
 * when clicked, so a test can go through a press or call the method directly. Toggling changes the
 * field's content type, and with it the displayed text, but not the text that was typed.
 */
#include "ui/ShowPasswordBtn.h"

#include <gtest/gtest.h>

#include "platform/engine/Button.h"
#include "tests/ui/UiFixture.h"
#include "ui/AudioController.h"
#include "ui/CueClips.h"

namespace ui {
namespace {

using ContentType = platform::InputField::ContentType;

class ShowPasswordBtnTest : public testing::UiTest {
 protected:
  ShowPasswordBtnTest() {
    auto scope = device.Build();
    auto& sound = device.CreateObject("Audio").AddComponent<AudioController>();
    CueClips::Assign(sound);
    platform::GameObject& form = device.CreateObject("Form");
    field = &device.CreateObject("Password", &form).AddComponent<platform::InputField>();
    field->contentType = ContentType::Password;
    platform::GameObject& toggle = device.CreateObject("Toggle", &form);
    caption = &toggle.AddComponent<platform::Text>();
    caption->text = "Show";
    button = &toggle.AddComponent<ShowPasswordBtn>();
    button->inputField = field;
    button->toggleButtonText = caption;
    // The lambda reads button from the fixture at click time, so button must be set before any
    // press.
    toggle.AddComponent<platform::Button>().onClick.Connect(
        *button, [this] { button->TogglePasswordVisibility(); });
  }
  platform::InputField* field;
  platform::Text* caption;
  ShowPasswordBtn* button;
};

TEST_F(ShowPasswordBtnTest, TogglingShowsThenMasksAgain) {
  device.Events().Type("Form/Password", "s3cret");
  ASSERT_EQ(field->DisplayText(), "******");

  ASSERT_EQ(device.Events().Press("Form/Toggle"), platform::EventSystem::Result::Done);
  EXPECT_TRUE(button->isPasswordVisible);
  EXPECT_EQ(field->contentType, ContentType::Standard);
  EXPECT_EQ(field->DisplayText(), "s3cret");
  EXPECT_EQ(caption->text, "Hide");

  // Without this wait the second press could come while the first cue is still playing, and its
  // own cue would be dropped.
  Run(1);
  device.Events().Press("Form/Toggle");
  EXPECT_FALSE(button->isPasswordVisible);
  EXPECT_EQ(field->contentType, ContentType::Password);
  EXPECT_EQ(field->DisplayText(), "******");
  EXPECT_EQ(caption->text, "Show");
  // text() gives the stored value, which must survive both switches, while DisplayText() gives
  // what is shown.
  EXPECT_EQ(field->text(), "s3cret");

  // Each press asks for the button cue; a second apart, both are heard.
  EXPECT_EQ(Heard(), (std::vector<std::string>{"btnPress", "btnPress"}));
}

TEST_F(ShowPasswordBtnTest, UnwiredToggleChangesNothing) {
  // The caption stays wired, so finding it unchanged shows that the method backs out before
  // altering anything.
  button->inputField = nullptr;
  button->TogglePasswordVisibility();
  EXPECT_FALSE(button->isPasswordVisible);
  EXPECT_EQ(caption->text, "Show");
  EXPECT_EQ(device.Log().Count(platform::DeviceLog::Level::Error,
                               "ShowPasswordBtn: password field or caption is not wired"),
            1);
}

}  // namespace
}  // namespace ui
