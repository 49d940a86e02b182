#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace quorvex::viewer {

// A status light: a dot in its colour, with a halo that swells and fades while pulsing.
class PulsingDot : public QWidget {
 public:
  explicit PulsingDot(int diameter, QColor colour, QWidget* parent = nullptr);

  void setColour(QColor colour);
  void setPulsing(bool pulsing);
  bool isPulsing() const { return pulsing_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void updateAnimation();

  QColor colour_;
  bool pulsing_ = false;
  QVariantAnimation halo_;
};

}  // namespace quorvex::viewer
