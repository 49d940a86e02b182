#pragma once

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>

namespace quorvex::viewer {

// A small turning arc for work in progress. Turns only while shown.
class Spinner : public QWidget {
 public:
  explicit Spinner(int size, QColor colour = QColor(0x8f, 0xb1, 0xff), QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor colour_;
  QVariantAnimation turn_;
};

}  // namespace quorvex::viewer
