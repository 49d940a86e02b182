#include "viewer/app/screens/dialogs/confirm_dialog.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "viewer/app/screens/app_style.hpp"

namespace quorvex::viewer {

ConfirmDialog::ConfirmDialog(const QString& title, const QString& text, const QString& confirmText,
                             const char* confirmRole, const QString& objectName, QWidget* parent)
    : BrandDialog(parent) {
  setObjectName(objectName);
  setFixedWidth(440);
  content()->addWidget(makeLabel(title, style_role::kTitle, this));
  content()->addWidget(makeLabel(text, style_role::kMuted, this));
  auto* buttons = new QHBoxLayout();
  buttons->addStretch(1);
  auto* cancel = makeButton(QStringLiteral("취소"), style_role::kSecondary, objectName + QStringLiteral("Cancel"), this);
  auto* confirm = makeButton(confirmText, confirmRole, objectName + QStringLiteral("Confirm"), this);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  content()->addSpacing(6);
  content()->addLayout(buttons);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  connect(confirm, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace quorvex::viewer
