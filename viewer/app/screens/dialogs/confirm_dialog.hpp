#pragma once

#include "viewer/app/screens/dialogs/brand_dialog.hpp"

namespace quorvex::viewer {

// A question with "취소" and one confirming button (accepted when it is pressed).
class ConfirmDialog : public BrandDialog {
 public:
  ConfirmDialog(const QString& title, const QString& text, const QString& confirmText, const char* confirmRole,
                const QString& objectName, QWidget* parent);
};

}  // namespace quorvex::viewer
