/*
 * Shows a notice near the parent's bottom edge for a time that depends on its text. showText()
 * sets the text, fits and places the label, then restarts the single hide timer; an event filter
 * on the parent places it again after a resize. A parent is required, since the constructor and
 * place() use it directly.
 */
#include "viewer/app/screens/session/toast_overlay.hpp"

#include <QEvent>
#include <algorithm>

namespace quorvex::viewer {

ToastOverlay::ToastOverlay(QWidget* parent) : QLabel(parent) {
  setObjectName("toast");
  setWordWrap(true);
  setAlignment(Qt::AlignCenter);
  // Clicks pass through the notice to whatever lies below it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setStyleSheet(
      "QLabel#toast { background: rgba(30, 34, 43, 235); color: #f1f3f7; border: 1px solid #323846;"
      " border-radius: 10px; padding: 10px 16px; font-size: 13px; }");
  hideTimer_.setSingleShot(true);
  connect(&hideTimer_, &QTimer::timeout, this, &QWidget::hide);
  parent->installEventFilter(this);
  hide();
}

void ToastOverlay::showText(const QString& text, int visibleMs) {
  QString shown = text;
  // 11 is the length of "Exception: "; size and reading time are then taken from the shortened
  // text.
  if (shown.startsWith(QStringLiteral("Exception: "))) shown.remove(0, 11);
  setText(shown);
  place();
  show();
  raise();
  // Starting a running timer restarts it, so a replacing text gets its full time.
  hideTimer_.start(std::max(visibleMs, readingTimeMs(shown)));
}

int ToastOverlay::readingTimeMs(const QString& text) {
  constexpr int kBaseMs = 1'500;
  constexpr int kPerCharacterMs = 60;
  constexpr int kLongestMs = 10'000;
  constexpr int kWarningMs = 6'000;
  // 40 characters give 1500 + 2400 = 3900 ms, or 6000 with a warning sign; 150 characters would
  // give 10500 and are capped at 10000.
  const int reading = std::min(kLongestMs, kBaseMs + kPerCharacterMs * int(text.size()));
  return text.contains(QStringLiteral("⚠")) ? std::max(reading, kWarningMs) : reading;
}

bool ToastOverlay::eventFilter(QObject* watched, QEvent* event) {
  // A hidden notice needs no placing, because showText() does that before showing it.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QLabel::eventFilter(watched, event);
}

void ToastOverlay::place() {
  QWidget* host = parentWidget();
  // As wide as its text on one line, up to a width where two sentences take two lines: a
  // word-wrapping label left to itself picks a narrow width and breaks even short texts.
  ensurePolished();
  // A host 1000 wide allows 760, one 500 wide allows 460, and the limit never drops below 120.
  const int maxWidth = std::max(120, std::min(760, host->width() - 40));
  const QMargins margins = contentsMargins();
  const int chrome = margins.left() + margins.right() + 2 * kHorizontalPadding + 4;
  const int oneLine = fontMetrics().horizontalAdvance(text()) + chrome;
  const int shownWidth = std::min(maxWidth, oneLine);
  setFixedWidth(shownWidth);
  setFixedHeight(heightForWidth(shownWidth));
  move((host->width() - width()) / 2, host->height() - height() - 28);
}

}  // namespace quorvex::viewer
