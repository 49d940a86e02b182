#pragma once

#include <functional>
#include <string>
#include <vector>

#include "viewer/app/screens/dialogs/brand_dialog.hpp"
#include "viewer/app/services/account_device.hpp"

namespace quorvex::viewer {

// "계정 및 설정": the account's name, every device of the account with its role (each but
// this one removable), what the connection keeps private, the privacy page, signing out and
// deleting the account for good. Removing, signing out and deleting close the sheet first,
// then call their action.
class AccountSheet : public BrandDialog {
 public:
  struct Actions {
    std::function<void()> openPrivacyPage;
    std::function<void()> logout;
    std::function<void()> askPermanentDeletion;
    std::function<void(const AccountDevice& device)> askDeviceRemoval;
  };

  // `relayAddress`: the relay this viewer is signed in to.
  AccountSheet(const QString& displayName, const std::vector<AccountDevice>& devices, const std::string& thisDeviceId,
               const QString& relayAddress, Actions actions, QWidget* parent);

 private:
  void addDeviceList(const std::vector<AccountDevice>& devices, const std::string& thisDeviceId,
                     const std::function<void(std::function<void()>)>& closeThen,
                     const std::function<void(const AccountDevice&)>& askRemoval);
};

}  // namespace quorvex::viewer
