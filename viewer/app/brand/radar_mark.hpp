#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

namespace quorvex::viewer {

// The animated radar: the product mark in the middle, rings spreading out from it and a
// sweeping beam, while a connection is being looked for. Animates only while shown.
class RadarMark : public QWidget {
 public:
  explicit RadarMark(int size, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QTimer frameTimer_;
  QElapsedTimer clock_;
};

}  // namespace quorvex::viewer
