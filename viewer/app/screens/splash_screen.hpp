#pragma once

#include <QWidget>

namespace quorvex::viewer {

// Shown until the client has started: the radar and "Quorvex 준비 중...".
class SplashScreen : public QWidget {
 public:
  static constexpr const char* kPreparingText = "Quorvex 준비 중...";

  explicit SplashScreen(QWidget* parent = nullptr);
};

}  // namespace quorvex::viewer
