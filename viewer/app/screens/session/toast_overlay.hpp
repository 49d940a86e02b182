#pragma once

#include <QLabel>
#include <QTimer>

namespace quorvex::viewer {

// A floating notice at the bottom of its parent: showing a text replaces the one on screen,
// and it goes after its time, never before the text can be read: longer texts stay longer,
// and warnings ("⚠") at least six seconds.
class ToastOverlay : public QLabel {
 public:
  static constexpr int kVisibleMs = 3'000;

  explicit ToastOverlay(QWidget* parent);

  // A leading "Exception: " of an error text is left out.
  void showText(const QString& text) { showText(text, kVisibleMs); }
  void showText(const QString& text, int visibleMs);

  // How long `text` stays at least: a second and a half, 60 ms a character, capped at ten
  // seconds; six seconds for a warning.
  static int readingTimeMs(const QString& text);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static constexpr int kHorizontalPadding = 16;  // the style sheet's padding
  void place();

  QTimer hideTimer_;
};

}  // namespace quorvex::viewer
