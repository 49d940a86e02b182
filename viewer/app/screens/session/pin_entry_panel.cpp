/*
 * Draws the PIN prompt and reports what the user taps or types, but keeps no digits itself. Button
 * clicks and recognised keys leave as signals; the owner answers by calling render with the new
 * digit count, remaining attempts and any lock-out. The shake is a separate animation that moves
 * just the row of dots, so it can run across calls to render.
 */
#include "viewer/app/screens/session/pin_entry_panel.hpp"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>
#include <cmath>
#include <numbers>

#include "viewer/app/brand/product_mark.hpp"
#include "viewer/app/screens/session/session_countdown.hpp"
#include "viewer/app/screens/session/w3c_keymap.hpp"

namespace quorvex::viewer {

namespace {

// Sets the number of dots and the width of their row; the hint text in render spells out the 6 on
// its own.
constexpr int kPinLength = 6;
// With 5 attempts left the plain hint stays; at 4 the warning with the count appears.
constexpr int kHintAttemptsThreshold = 4;  // more left than this: the plain hint

}  // namespace

// The row of PIN dots, filled from the left. A count above kPinLength simply fills them all.
class PinEntryPanel::Dots : public QWidget {
 public:
  // 6 * 34 + 24 makes 228 pixels. The centres span 170, leaving 29 at either end, enough for a
  // radius of 8 plus a shake of less than 10 without clipping.
  explicit Dots(QWidget* parent) : QWidget(parent) { setFixedSize(kPinLength * 34 + 24, 30); }

  void setFilled(int filled) {
    if (filled == filled_) return;
    filled_ = filled;
    update();
  }
  void setOffset(double offset) {
    offset_ = offset;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double spacing = 34;
    const double left = (width() - spacing * (kPinLength - 1)) / 2.0 + offset_;
    for (int i = 0; i < kPinLength; ++i) {
      const QPointF centre(left + spacing * i, height() / 2.0);
      if (i < filled_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x5b, 0x8d, 0xff));
        painter.drawEllipse(centre, 8, 8);
      } else {
        painter.setPen(QPen(QColor(0x5a, 0x61, 0x70), 2));
        painter.setBrush(Qt::NoBrush);
        // Radius 7 plus half of the 2-pixel outline gives the same outer size as a filled dot of
        // radius 8, so dots do not appear to grow when filled.
        painter.drawEllipse(centre, 7, 7);
      }
    }
  }

 private:
  int filled_ = 0;
  double offset_ = 0;
};

PinEntryPanel::PinEntryPanel(QWidget* parent)
    : QWidget(parent), card_(new QWidget(this)), title_(new QLabel(card_)), hint_(new QLabel(card_)), dots_(new Dots(card_)) {
  setFocusPolicy(Qt::StrongFocus);
  // A QWidget subclass does not paint its style sheet background without this attribute, and the
  // dimmed backdrop would be missing.
  setAttribute(Qt::WA_StyledBackground);
  setObjectName("pinBackdrop");
  card_->setObjectName("pinCard");
  card_->setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(R"(
    QWidget#pinBackdrop { background: rgba(6, 7, 9, 200); }
    QWidget#pinCard { background: #171a21; border: 1px solid #262b35; border-radius: 18px; }
    QLabel { color: #e8eaf0; background: transparent; }
    QLabel#title { font-size: 19px; font-weight: 700; }
    QLabel#hint { color: #9aa1b1; font-size: 13px; }
    QLabel#hint[warning="true"] { color: #ffb35c; }
    QPushButton { background: #222731; color: #e8eaf0; border: none; border-radius: 28px;
                  font-size: 20px; min-width: 56px; min-height: 56px; max-width: 56px; max-height: 56px; }
    QPushButton:hover { background: #2c3340; }
    QPushButton:pressed { background: #5b8dff; }
    QPushButton:disabled { color: #4a5060; background: #1b1f27; }
    QPushButton#cancel, QPushButton#backspace { background: transparent; font-size: 15px; }
    QPushButton#cancel:hover, QPushButton#backspace:hover { background: #222731; }
  )");
  title_->setObjectName("title");
  hint_->setObjectName("hint");
  title_->setAlignment(Qt::AlignCenter);
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setWordWrap(true);

  auto* keypad = new QGridLayout();
  keypad->setHorizontalSpacing(18);
  keypad->setVerticalSpacing(12);
  for (int digit = 1; digit <= 9; ++digit) {
    auto* key = new QPushButton(QString::number(digit), card_);
    // The buttons refuse focus so that the panel keeps the keyboard after a click; a focused
    // button would also take the space key as a press.
    key->setFocusPolicy(Qt::NoFocus);
    connect(key, &QPushButton::clicked, this, [this, digit] { emit digitTapped(digit); });
    // Three keys to a row: digit 6 gives row 5 / 3 = 1 and column 5 % 3 = 2.
    keypad->addWidget(key, (digit - 1) / 3, (digit - 1) % 3);
  }
  auto* cancel = new QPushButton(QStringLiteral("취소"), card_);
  auto* zero = new QPushButton(QStringLiteral("0"), card_);
  auto* backspace = new QPushButton(QStringLiteral("⌫"), card_);
  cancel->setObjectName("cancel");
  backspace->setObjectName("backspace");
  for (QPushButton* key : {cancel, zero, backspace}) key->setFocusPolicy(Qt::NoFocus);
  connect(cancel, &QPushButton::clicked, this, &PinEntryPanel::cancelTapped);
  connect(zero, &QPushButton::clicked, this, [this] { emit digitTapped(0); });
  connect(backspace, &QPushButton::clicked, this, &PinEntryPanel::backspaceTapped);
  keypad->addWidget(cancel, 3, 0);
  keypad->addWidget(zero, 3, 1);
  keypad->addWidget(backspace, 3, 2);

  auto* layout = new QVBoxLayout(card_);
  layout->setContentsMargins(36, 28, 36, 28);
  layout->setSpacing(12);
  layout->addWidget(new ProductMark(44, card_), 0, Qt::AlignHCenter);
  layout->addWidget(title_);
  layout->addWidget(hint_);
  layout->addSpacing(6);
  layout->addWidget(dots_, 0, Qt::AlignHCenter);
  layout->addSpacing(10);
  layout->addLayout(keypad);
  card_->setFixedWidth(360);

  auto* outer = new QVBoxLayout(this);
  outer->addStretch();
  outer->addWidget(card_, 0, Qt::AlignHCenter);
  outer->addStretch();

  // The animated value is the plain progress t; shakeOffset turns it into pixels.
  shake_.setStartValue(0.0);
  shake_.setEndValue(1.0);
  shake_.setDuration(kShakeDurationMs);
  connect(&shake_, &QVariantAnimation::valueChanged, this,
          [this](const QVariant& t) { dots_->setOffset(shakeOffset(t.toDouble())); });
  connect(&shake_, &QVariantAnimation::finished, this, [this] { dots_->setOffset(0); });
}

// Two full swings that fade out linearly: t = 0.125 gives 8.75, t = 0.375 gives -6.25, and the
// factor (1 - t) brings the row back to its centre at the end.
double PinEntryPanel::shakeOffset(double t) { return std::sin(4 * std::numbers::pi * t) * 10.0 * (1.0 - t); }

QString PinEntryPanel::lockoutHint(std::int64_t seconds) {
  return QStringLiteral("보안 PIN 불일치 누적으로 잠금되었습니다\n%1 후 다시 접속할 수 있습니다")
      .arg(QString::fromStdString(SessionCountdown::formatRemaining(seconds)));
}

void PinEntryPanel::render(const QString& hostName, int digitCount, int attemptsRemaining,
                           std::optional<std::int64_t> lockoutSec) {
  title_->setText(hostName + QStringLiteral(" 비밀번호 입력"));
  const bool warning = lockoutSec.has_value() || attemptsRemaining <= kHintAttemptsThreshold;
  // The keys rest while the host refuses every PIN; cancelling stays possible.
  for (QPushButton* key : card_->findChildren<QPushButton*>()) {
    // The buttons are not kept as members, so the object name set in the constructor is what tells
    // cancel apart. Renaming it there would disable cancelling during a lock-out.
    if (key->objectName() != QStringLiteral("cancel")) key->setEnabled(!lockoutSec.has_value());
  }
  // A lock-out takes precedence over the attempts left, whatever their number.
  if (lockoutSec) {
    hint_->setText(lockoutHint(*lockoutSec));
  } else {
    hint_->setText(warning ? QStringLiteral("비밀번호가 일치하지 않습니다 (남은 기회: %1회)").arg(attemptsRemaining)
                           : QStringLiteral("키보드 숫자(0~9)로 6자리 비밀번호를 입력해 주세요"));
  }
  // Qt does not re-evaluate property selectors when a property changes, so the style is reapplied
  // by hand, and only on a change. Before the first warning the property is unset and reads as
  // false.
  if (hint_->property("warning").toBool() != warning) {
    hint_->setProperty("warning", warning);
    hint_->style()->unpolish(hint_);
    hint_->style()->polish(hint_);
  }
  dots_->setFilled(digitCount);
}

void PinEntryPanel::shake() {
  // Starting a running animation does nothing, so it is stopped first and a second wrong PIN
  // shakes from the beginning.
  shake_.stop();
  shake_.start();
}

void PinEntryPanel::keyPressEvent(QKeyEvent* event) {
  if (auto action = extractPinPadAction(*event)) {
    event->accept();
    emit padAction(*action);
    return;
  }
  // The base class ignores the key, which lets it travel on to the parent widget.
  QWidget::keyPressEvent(event);
}

void PinEntryPanel::mousePressEvent(QMouseEvent* event) {
  // A click on the backdrop or the card brings the keyboard back to the panel, so typed digits
  // arrive again.
  setFocus(Qt::MouseFocusReason);
  QWidget::mousePressEvent(event);
}

}  // namespace quorvex::viewer
