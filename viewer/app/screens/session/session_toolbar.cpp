#include "viewer/app/screens/session/session_toolbar.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <cmath>

#include "viewer/app/brand/product_mark.hpp"
#include "viewer/app/screens/session/remote_session_view_model.hpp"

namespace quorvex::viewer {

SessionToolbar::SessionToolbar(QWidget* parent)
    : QWidget(parent),
      back_(new QPushButton(QStringLiteral("← 기기 목록"), this)),
      liveDot_(new QWidget(this)),
      title_(new QLabel(this)),
      files_(new QPushButton(QStringLiteral("파일전송"), this)),
      fileProgress_(new QLabel(this)),
      hangup_(new QPushButton(QStringLiteral("연결 종료"), this)) {
  setObjectName("sessionToolbar");
  setAttribute(Qt::WA_StyledBackground);
  setFixedHeight(kHeight);
  setStyleSheet(R"(
    QWidget#sessionToolbar { background: #12141a; border-bottom: 1px solid #232833; }
    QLabel { color: #e8eaf0; background: transparent; }
    QLabel#fileProgress { background: #1f2a3d; border-radius: 12px; padding: 3px 10px; }
    QPushButton { background: #222731; color: #e8eaf0; border: none; border-radius: 7px; padding: 5px 12px; }
    QPushButton:hover { background: #2c3340; }
    QPushButton#hangup { background: #c2413a; }
    QPushButton#hangup:hover { background: #d5524a; }
    QWidget#liveDot { background: #4a505e; border-radius: 4px; }
    QWidget#liveDot[live="true"] { background: #2fd07a; }
  )");
  liveDot_->setObjectName("liveDot");
  liveDot_->setFixedSize(8, 8);
  fileProgress_->setObjectName("fileProgress");
  hangup_->setObjectName("hangup");
  files_->setToolTip(QStringLiteral("파일을 선택하거나 화면으로 끌어놓아 원격 컴퓨터로 바로 전송"));
  for (QPushButton* button : {back_, files_, hangup_}) button->setFocusPolicy(Qt::NoFocus);

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 0, 10, 0);
  layout->setSpacing(10);
  layout->addWidget(back_);
  layout->addWidget(new ProductMark(22, this));
  layout->addWidget(liveDot_);
  layout->addWidget(title_);
  layout->addStretch();
  layout->addWidget(files_);
  layout->addWidget(fileProgress_);
  layout->addWidget(hangup_);

  connect(back_, &QPushButton::clicked, this, &SessionToolbar::backClicked);
  connect(files_, &QPushButton::clicked, this, &SessionToolbar::sendFilesClicked);
  connect(hangup_, &QPushButton::clicked, this, &SessionToolbar::hangupClicked);
}

void SessionToolbar::render(const RemoteSessionViewModel& session) {
  const QString name = QString::fromStdString(session.host().deviceName);
  const bool unlocked = session.unlocked();
  QString title;
  if (unlocked) {
    title = name + QStringLiteral(" · %1×%2").arg(session.remoteLogicalWidth()).arg(session.remoteLogicalHeight());
    if (session.latencyMs()) title += QStringLiteral(" · %1ms").arg(*session.latencyMs());
    title += QStringLiteral(" · ") + RemoteSessionViewModel::formatRemaining(session.remainingSec());
  } else {
    title = name + QStringLiteral(" · ") + session.statusText();
  }
  title_->setText(title);
  if (liveDot_->property("live").toBool() != unlocked) {
    liveDot_->setProperty("live", unlocked);
    liveDot_->style()->unpolish(liveDot_);
    liveDot_->style()->polish(liveDot_);
  }
  files_->setVisible(unlocked && !session.sendingFiles());
  fileProgress_->setVisible(unlocked && session.sendingFiles());
  if (session.sendingFiles()) {
    fileProgress_->setText(QStringLiteral("📤 %1 %2%").arg(session.sendingFileName()).arg(std::lround(100 * session.sendProgress())));
  }
}

}  // namespace quorvex::viewer
