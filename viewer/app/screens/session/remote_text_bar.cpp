/*
 * Builds a one-row bar whose text field takes the spare width beside two buttons, and turns user
 * input into signals for the owner. Enter and the send button share one path that emits the
 * field's current text, even when empty, and leaves it in the field.
 */
#include "viewer/app/screens/session/remote_text_bar.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <algorithm>

namespace quorvex::viewer {

RemoteTextBar::RemoteTextBar(QWidget* parent)
    : QWidget(parent), field_(new QLineEdit(this)), send_(new QToolButton(this)), close_(new QToolButton(this)) {
  setObjectName("remoteTextBar");
  // A QWidget subclass paints its stylesheet background and border only with this attribute set.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(R"(
    QWidget#remoteTextBar { background: rgba(22, 25, 32, 235); border: 1px solid #2f3644; border-radius: 14px; }
    QLineEdit { background: #0f1116; color: #e8eaf0; border: 1px solid #2c3340; border-radius: 9px; padding: 6px 10px; }
    QToolButton { background: #222731; color: #e8eaf0; border: none; border-radius: 9px; padding: 6px 10px; }
    QToolButton#textBarSend { background: #2f63d6; }
  )");
  field_->setObjectName("textBarField");
  field_->setPlaceholderText(QStringLiteral("한글·영문 텍스트 연속 입력 (Enter 시 즉시 원격 입력)..."));
  send_->setObjectName("textBarSend");
  send_->setText(QStringLiteral("➤"));
  send_->setToolTip(QStringLiteral("전송"));
  close_->setObjectName("textBarClose");
  close_->setText(QStringLiteral("✕"));
  close_->setToolTip(QStringLiteral("닫기"));
  // Clicking a button must not take the keyboard from the field, so typing can go on after a send.
  send_->setFocusPolicy(Qt::NoFocus);
  close_->setFocusPolicy(Qt::NoFocus);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(8, 6, 8, 6);
  layout->setSpacing(6);
  layout->addWidget(field_, 1);
  layout->addWidget(send_);
  layout->addWidget(close_);

  auto submit = [this] { emit submitted(field_->text()); };
  connect(field_, &QLineEdit::returnPressed, this, submit);
  connect(send_, &QToolButton::clicked, this, submit);
  connect(close_, &QToolButton::clicked, this, &RemoteTextBar::closeClicked);
}

void RemoteTextBar::focusField() { field_->setFocus(Qt::OtherFocusReason); }

void RemoteTextBar::placeIn(const QSize& area) {
  constexpr int kMargin = 16;
  // An area 1000 wide gives the full 680 at x = 160; one 400 wide gives 368 at x = 16. Below 32
  // the width stays 0 instead of going negative.
  const int width = std::max(0, std::min(kMaxWidth, area.width() - 2 * kMargin));
  setGeometry((area.width() - width) / 2, area.height() - kHeight - kMargin, width, kHeight);
}

}  // namespace quorvex::viewer
