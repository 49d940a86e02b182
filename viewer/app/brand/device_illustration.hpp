#pragma once

#include <QWidget>

namespace quorvex::viewer {

// The kind of computer a picture shows.
enum class DeviceKind { mac, windowsPc, linuxPc };

// A small drawn picture of a computer: an all-in-one Mac, a PC with its tower, or a PC
// whose screen shows a terminal and a penguin. Dimmed when the computer is offline.
class DeviceIllustration : public QWidget {
 public:
  DeviceIllustration(DeviceKind kind, QSize size, QWidget* parent = nullptr);

  DeviceKind kind() const { return kind_; }
  void setDimmed(bool dimmed);
  bool isDimmed() const { return dimmed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  DeviceKind kind_;
  bool dimmed_ = false;
};

// Draws the picture into `bounds` (kept at its proportions, centred).
void paintDeviceIllustration(QPainter& painter, const QRectF& bounds, DeviceKind kind, bool dimmed);

}  // namespace quorvex::viewer
