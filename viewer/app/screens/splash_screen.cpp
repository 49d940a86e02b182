/*
 * Lays out the waiting screen: a radar mark above a shimmering line of text, both centred.
 */
#include "viewer/app/screens/splash_screen.hpp"

#include <QVBoxLayout>

#include "viewer/app/brand/radar_mark.hpp"
#include "viewer/app/brand/shimmer_label.hpp"

namespace quorvex::viewer {

SplashScreen::SplashScreen(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("splashScreen"));
  auto* layout = new QVBoxLayout(this);
  // This stretch and its equal at the end share the spare height, which keeps the content in the
  // vertical middle.
  layout->addStretch(1);
  layout->addWidget(new RadarMark(150, this), 0, Qt::AlignHCenter);
  layout->addSpacing(18);
  auto* preparing = new ShimmerLabel(QString::fromUtf8(kPreparingText), this);
  QFont font = preparing->font();
  font.setPixelSize(17);
  font.setWeight(QFont::DemiBold);
  preparing->setFont(font);
  layout->addWidget(preparing, 0, Qt::AlignHCenter);
  layout->addStretch(1);
}

}  // namespace quorvex::viewer
