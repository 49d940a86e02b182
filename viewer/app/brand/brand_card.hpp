#pragma once

#include <QFrame>

namespace quorvex::viewer {

// The rounded, softly lit card every screen puts its content on. `highlighted` draws the
// accent border of a chosen or hovered card.
class BrandCard : public QFrame {
 public:
  explicit BrandCard(QWidget* parent = nullptr);

  void setHighlighted(bool highlighted);
  void setClickable(bool clickable);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  bool event(QEvent* event) override;

 private:
  bool highlighted_ = false;
  bool clickable_ = false;
  bool hovered_ = false;
  bool padded_ = false;
};

}  // namespace quorvex::viewer
