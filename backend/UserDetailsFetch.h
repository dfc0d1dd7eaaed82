#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Image.h"
#include "platform/engine/Picture.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Text.h"

namespace platform::json {
class JsonValue;
}

namespace backend {

// The profile view: name, e-mail, phone, balance and avatar, fetched from the backend, and the
// Session's balance, name and avatar number refreshed from the answer.
class UserDetailsFetch : public platform::Component {
 public:
  struct UserDetails {
    int32_t status = 0;
    std::string userName;
    std::string email;
    std::string phone;
    std::string nid;
    std::string pic;
    std::string balance;
    template <class Self, class Visit>
    static void Fields(Self& self, Visit&& visit) {
      visit("status", self.status);
      visit("userName", self.userName);
      visit("email", self.email);
      visit("phone", self.phone);
      visit("nid", self.nid);
      visit("pic", self.pic);
      visit("balance", self.balance);
    }
  };

  platform::Ref<platform::Text> userNameText;
  platform::Ref<platform::Text> emailText;
  platform::Ref<platform::Text> phoneText;
  platform::Ref<platform::Text> balanceText;
  platform::Ref<platform::Image> AvatarUserIcon;
  std::vector<std::shared_ptr<const platform::Picture>> AvatarIcons;
  std::string userPhoneNumber;
  // The first one created; the seats read the avatar pictures through it.
  static inline const platform::DeviceStatic<UserDetailsFetch> Instance;

  // Copies the Session phone and fetches the profile. Nothing is sent without a phone.
  void RefreshUserDetails();
  // Applies one answer body. `balanceCurrent` false: the device wrote a balance after the
  // request left, so the answer's balance is older than the Session's and is not taken.
  void ApplyUserDetails(const std::string& body, bool balanceCurrent = true);

 protected:
  void Awake() override;
  void Start() override;
  void OnEnable() override;

 private:
  platform::Routine FetchUserDetails(std::string phone);
  void ShowSelectedAvatar();
};

}  // namespace backend
