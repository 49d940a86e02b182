#include "app_root.hpp"

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>

#include "viewer/app/channel/binary_messenger.hpp"

namespace quorvex::viewer {

QWidget* createAppRootWidget(channel::BinaryMessenger& messenger, QWidget* parent) {
  // Until the start-up screen exists, the root is the product's name on the app's backdrop.
  (void)messenger;
  auto* root = new QWidget(parent);
  root->setObjectName(QStringLiteral("appRoot"));
  root->setAttribute(Qt::WA_StyledBackground);
  root->setStyleSheet(QStringLiteral("#appRoot { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                     "stop:0 #0b1020, stop:1 #17223f); }"
                                     "QLabel#productName { color: #f2f5ff; font-size: 44px; font-weight: 700; "
                                     "letter-spacing: 1px; }"));
  auto* layout = new QVBoxLayout(root);
  auto* name = new QLabel(QStringLiteral("Quorvex"), root);
  name->setObjectName(QStringLiteral("productName"));
  name->setAlignment(Qt::AlignCenter);
  layout->addWidget(name);
  return root;
}

}  // namespace quorvex::viewer
