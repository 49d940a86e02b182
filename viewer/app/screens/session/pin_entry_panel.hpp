#pragma once

#include <QVariantAnimation>
#include <QWidget>
#include <cstdint>
#include <optional>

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

  // `lockoutSec`: the host's PIN lock-out holds that many seconds more; the hint counts down.
  void render(const QString& hostName, int digitCount, int attemptsRemaining,
              std::optional<std::int64_t> lockoutSec = std::nullopt);
  // "보안 PIN 불일치 누적으로 잠금되었습니다" and, below, "00:42 후 다시 접속할 수 있습니다"
  static QString lockoutHint(std::int64_t seconds);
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
