#pragma once

#include <QVariantAnimation>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quorvex::viewer {

// The PIN entry: the mark, "<host> 비밀번호 입력", the hint, six dots that shake after a
// wrong PIN, and the keypad. Keys reach it while it has the keyboard; the digits, the
// backspace and the escape it recognises are consumed, every other key passes on.
class PinEntryPanel : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kShakeDurationMs = 380;

  explicit PinEntryPanel(QWidget* parent = nullptr);

  void render(const QString& hostName, int digitCount, int attemptsRemaining);
  void shake();
  // The dots' sideways offset at t from 0 to 1 of the shake, in logical pixels.
  static double shakeOffset(double t);

 signals:
  void digitTapped(int digit);
  void backspaceTapped();
  void cancelTapped();
  // A key as extractPinPadAction read it.
  void padAction(const std::string& action);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  class Dots;

  QWidget* card_;
  QLabel* title_;
  QLabel* hint_;
  Dots* dots_;
  QVariantAnimation shake_;
};

}  // namespace quorvex::viewer
