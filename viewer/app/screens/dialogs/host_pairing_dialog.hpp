#pragma once

#include "viewer/app/screens/dialogs/brand_dialog.hpp"

namespace quorvex::viewer {

// "🖥️ 다른 컴퓨터 간편 등록 코드": the one-time code another computer types to join the account.
// "코드 복사" puts it on the clipboard (and calls `copied`); "확인" closes.
class HostPairingDialog : public BrandDialog {
 public:
  HostPairingDialog(const QString& pairingCode, std::function<void()> copied, QWidget* parent);
};

}  // namespace quorvex::viewer
