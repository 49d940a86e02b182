#include "viewer/app/screens/session_launcher.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWidget>

#include "viewer/app/brand/radar_mark.hpp"
#include "viewer/app/screens/app_style.hpp"

namespace quorvex::viewer {

QWidget* openRemoteSession(AppContext&, const RemoteHostDevice& host, const nlohmann::json&,
                           std::function<void(const QString& message)> left, QWidget* parent) {
  // Until the session screen joins the library, an approved connection shows where it goes.
  auto* screen = new QWidget(parent);
  screen->setObjectName(QStringLiteral("remoteSessionScreen"));
  auto* column = new QVBoxLayout(screen);
  column->addStretch(1);
  column->addWidget(new RadarMark(120, screen), 0, Qt::AlignHCenter);
  auto* name = makeLabel(QString::fromStdString(host.deviceName), style_role::kTitle, screen);
  name->setAlignment(Qt::AlignCenter);
  column->addWidget(name);
  auto* cancel = makeButton(QStringLiteral("연결 취소"), style_role::kSecondary, QStringLiteral("sessionCancelButton"), screen);
  QObject::connect(cancel, &QPushButton::clicked, screen, [left] { left(QString()); });
  column->addWidget(cancel, 0, Qt::AlignHCenter);
  column->addStretch(1);
  return screen;
}

}  // namespace quorvex::viewer
