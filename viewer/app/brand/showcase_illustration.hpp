#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace quorvex::viewer {

// The start screen's picture: a desktop computer and a laptop joined by a direct line, with
// the product mark between them and a signal gliding along the line.
class ShowcaseIllustration : public QWidget {
 public:
  explicit ShowcaseIllustration(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QVariantAnimation signal_;
};

}  // namespace quorvex::viewer
