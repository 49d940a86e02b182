#pragma once

#include <functional>

#include "viewer/app/screens/brand_dialog.hpp"

namespace quorvex::viewer {

// "계정 및 설정": the account's name, what the connection keeps private, the privacy page,
// signing out and deleting the account for good. Signing out and deleting close the sheet
// first, then call their action.
class AccountSheet : public BrandDialog {
 public:
  struct Actions {
    std::function<void()> openPrivacyPage;
    std::function<void()> logout;
    std::function<void()> askPermanentDeletion;
  };

  AccountSheet(const QString& displayName, Actions actions, QWidget* parent);
};

}  // namespace quorvex::viewer
