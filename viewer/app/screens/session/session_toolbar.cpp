#include "viewer/app/screens/session/session_toolbar.hpp"

#include <QActionGroup>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <cmath>

#include "viewer/app/brand/product_mark.hpp"
#include "viewer/app/screens/session/remote_session_view_model.hpp"

namespace quorvex::viewer {

namespace menus = session_menus;

namespace {

// A label that gives up its width first when the bar is short of room, eliding the middle
// of its text so both ends (host name, remaining time) stay readable.
class ElidingLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QRect area = contentsRect();
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, int(alignment()), fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
  }
};

}  // namespace

SessionToolbar::SessionToolbar(QWidget* parent)
    : QWidget(parent),
      back_(new QPushButton(QStringLiteral("← 기기 목록"), this)),
      liveDot_(new QWidget(this)),
      title_(new ElidingLabel(this)),
      networkChip_(new QLabel(this)),
      imeChip_(new QPushButton(this)),
      files_(new QPushButton(QStringLiteral("파일전송"), this)),
      fileProgress_(new QLabel(this)),
      displayChip_(new QPushButton(this)),
      qualityChip_(new QPushButton(this)),
      controlChip_(new QPushButton(QStringLiteral("제어·설정"), this)),
      fullScreen_(new QPushButton(this)),
      hangup_(new QPushButton(QStringLiteral("연결 종료"), this)) {
  setObjectName("sessionToolbar");
  setAttribute(Qt::WA_StyledBackground);
  setFixedHeight(kHeight);
  setStyleSheet(R"(
    QWidget#sessionToolbar { background: #12141a; border-bottom: 1px solid #232833; }
    QLabel { color: #e8eaf0; background: transparent; }
    QLabel#fileProgress { background: #1f2a3d; border-radius: 12px; padding: 3px 10px; }
    QLabel#networkChip { background: #1c212b; color: #aab3c4; border-radius: 9px; padding: 3px 10px; }
    QLabel#networkChip[slow="true"] { background: #3b2a12; color: #ffb35c; }
    QPushButton { background: #222731; color: #e8eaf0; border: none; border-radius: 7px; padding: 5px 12px; }
    QPushButton:hover { background: #2c3340; }
    QPushButton::menu-indicator { image: none; width: 0; }
    QPushButton#imeChip { background: #1d2b45; color: #cfe0ff; border-radius: 9px; padding: 4px 10px; }
    QPushButton#hangup { background: #c2413a; }
    QPushButton#hangup:hover { background: #d5524a; }
    QWidget#liveDot { background: #4a505e; border-radius: 4px; }
    QWidget#liveDot[live="true"] { background: #2fd07a; }
    QMenu { background: #1a1d24; color: #e8eaf0; border: 1px solid #2c3340; padding: 4px; }
    QMenu::item { padding: 6px 18px 6px 28px; border-radius: 5px; }
    QMenu::item:selected { background: #2f63d6; }
    QMenu::separator { height: 1px; background: #2c3340; margin: 4px 8px; }
  )");
  liveDot_->setObjectName("liveDot");
  liveDot_->setFixedSize(8, 8);
  // The live dot breathes while the session is unlocked.
  auto* dotOpacity = new QGraphicsOpacityEffect(liveDot_);
  liveDot_->setGraphicsEffect(dotOpacity);
  livePulse_ = new QPropertyAnimation(dotOpacity, "opacity", this);
  livePulse_->setDuration(kLivePulseMs);
  livePulse_->setKeyValueAt(0, 1.0);
  livePulse_->setKeyValueAt(0.5, 0.3);
  livePulse_->setKeyValueAt(1, 1.0);
  livePulse_->setLoopCount(-1);
  // Figures that change every second must keep their width. Qt 6.4 cannot switch OpenType
  // features, but the default sans faces here (DejaVu, Noto) draw tabular digits already.
  title_->setObjectName("sessionTitle");
  networkChip_->setObjectName("networkChip");
  imeChip_->setObjectName("imeChip");
  imeChip_->setToolTip(QStringLiteral("원격 한/영 전환 (단축키: CapsLock 또는 Ctrl+Space)"));
  fileProgress_->setObjectName("fileProgress");
  files_->setObjectName("sendFiles");
  files_->setToolTip(QStringLiteral("파일을 선택하거나 화면으로 끌어놓아 원격 컴퓨터로 바로 전송"));
  displayChip_->setObjectName("displayChip");
  qualityChip_->setObjectName("qualityChip");
  qualityChip_->setToolTip(QStringLiteral("화질 및 프레임 레이트 설정"));
  controlChip_->setObjectName("controlChip");
  controlChip_->setToolTip(QStringLiteral("원격 시스템 단축키 및 제어 설정"));
  fullScreen_->setObjectName("fullScreen");
  fullScreen_->setToolTip(menus::fullScreenTooltip());
  back_->setObjectName("backToDevices");
  hangup_->setObjectName("hangup");
  // The toolbar never takes the keyboard from the remote canvas.
  for (QPushButton* button :
       {back_, imeChip_, files_, displayChip_, qualityChip_, controlChip_, fullScreen_, hangup_}) {
    button->setFocusPolicy(Qt::NoFocus);
  }

  displayMenu_ = makeMenu(
      displayChip_, [this] { return session_ ? menus::displayMenu(*session_) : std::vector<SessionMenuEntry>{}; },
      &SessionToolbar::presetChosen, false);
  qualityMenu_ = makeMenu(
      qualityChip_, [this] { return session_ ? menus::qualityMenu(*session_) : std::vector<SessionMenuEntry>{}; },
      &SessionToolbar::qualityChosen, false);
  controlMenu_ = makeMenu(
      controlChip_, [this] { return session_ ? menus::controlMenu(*session_) : std::vector<SessionMenuEntry>{}; },
      &SessionToolbar::controlChosen, true);
  displayMenu_->setObjectName("displayMenu");
  qualityMenu_->setObjectName("qualityMenu");
  controlMenu_->setObjectName("controlMenu");

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(10, 0, 10, 0);
  layout->setSpacing(8);
  layout->addWidget(back_);
  layout->addWidget(new ProductMark(22, this));
  layout->addWidget(liveDot_);
  layout->addWidget(title_);
  layout->addWidget(networkChip_, 0, Qt::AlignVCenter);
  layout->addWidget(imeChip_);
  layout->addStretch();
  layout->addWidget(files_);
  layout->addWidget(fileProgress_);
  layout->addWidget(displayChip_);
  layout->addWidget(qualityChip_);
  layout->addWidget(controlChip_);
  layout->addWidget(fullScreen_);
  layout->addWidget(hangup_);

  connect(back_, &QPushButton::clicked, this, &SessionToolbar::backClicked);
  connect(imeChip_, &QPushButton::clicked, this, &SessionToolbar::imeToggleClicked);
  connect(files_, &QPushButton::clicked, this, &SessionToolbar::sendFilesClicked);
  connect(fullScreen_, &QPushButton::clicked, this, &SessionToolbar::fullScreenClicked);
  connect(hangup_, &QPushButton::clicked, this, &SessionToolbar::hangupClicked);
}

// Entries are rebuilt on opening and not in render(), so frequent renders leave an open menu
// untouched while its ticks match the session as it was when the menu opened. `entries` is called
// on each opening, and `chosen` is the signal that carries the picked value. The chip owns the
// menu.
QMenu* SessionToolbar::makeMenu(QPushButton* chip, Entries entries,
                                void (SessionToolbar::*chosen)(const std::string&), bool closeAfterAction) {
  auto* menu = new QMenu(chip);
  chip->setMenu(menu);
  connect(menu, &QMenu::aboutToShow, this, [this, menu, entries = std::move(entries), chosen] {
    // Deletes the actions of the previous opening, and their triggered connections go with them.
    menu->clear();
    auto* group = new QActionGroup(menu);
    group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
    for (const SessionMenuEntry& entry : entries()) {
      if (entry.value.empty()) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(entry.label);
      action->setCheckable(entry.checkable);
      action->setChecked(entry.checked);
      action->setData(QString::fromStdString(entry.value));
      // The value is copied into the lambda because the entry list is gone by the time the user
      // picks. Qt flips the tick of a checkable action by itself on a click, but the next opening
      // sets it from the session again.
      connect(action, &QAction::triggered, this, [this, chosen, value = entry.value] { emit(this->*chosen)(value); });
    }
    emit menuOpenChanged(true);
  });
  // Qt hides a menu before it triggers the chosen entry: a menu whose close must follow the
  // entry's action reports it from the event loop, after the action.
  connect(menu, &QMenu::aboutToHide, this, [this, closeAfterAction] {
    // Passing `this` as the timer's context drops the delayed report if the toolbar is destroyed
    // first.
    if (!closeAfterAction) return emit menuOpenChanged(false);
    QTimer::singleShot(0, this, [this] { emit menuOpenChanged(false); });
  });
  return menu;
}

void SessionToolbar::render(const RemoteSessionViewModel& session) {
  session_ = &session;
  const QString name = QString::fromStdString(session.host().deviceName);
  const bool unlocked = session.unlocked();
  QString title;
  if (unlocked) {
    title = name + QStringLiteral(" · %1×%2").arg(session.remoteLogicalWidth()).arg(session.remoteLogicalHeight());
    if (session.latencyMs()) title += QStringLiteral(" · %1ms").arg(*session.latencyMs());
    title += QStringLiteral(" · ") + RemoteSessionViewModel::formatRemaining(session.remainingSec());
  } else {
    title = name + QStringLiteral(" · ") + session.connection().statusText();
  }
  title_->setText(title);
  if (liveDot_->property("live").toBool() != unlocked) {
    liveDot_->setProperty("live", unlocked);
    liveDot_->style()->unpolish(liveDot_);
    liveDot_->style()->polish(liveDot_);
  }
  if (unlocked && livePulse_->state() != QAbstractAnimation::Running) livePulse_->start();
  if (!unlocked && livePulse_->state() == QAbstractAnimation::Running) {
    livePulse_->stop();
    static_cast<QGraphicsOpacityEffect*>(liveDot_->graphicsEffect())->setOpacity(1.0);
  }
  const QString network = menus::networkChipText(session);
  networkChip_->setVisible(unlocked && !network.isEmpty());
  networkChip_->setText(network);
  networkChip_->setToolTip(menus::networkChipTooltip(session));
  if (networkChip_->property("slow").toBool() != session.connection().networkSlow()) {
    networkChip_->setProperty("slow", session.connection().networkSlow());
    networkChip_->style()->unpolish(networkChip_);
    networkChip_->style()->polish(networkChip_);
  }
  imeChip_->setVisible(unlocked);
  imeChip_->setText(menus::imeChipText(session));
  files_->setVisible(unlocked && !session.transfers().sending());
  fileProgress_->setVisible(unlocked && session.transfers().sending());
  if (session.transfers().sending()) {
    const SessionTransfers& transfers = session.transfers();
    fileProgress_->setText(
        QStringLiteral("📤 %1 %2%").arg(transfers.fileName()).arg(std::lround(100 * transfers.progress())));
  }
  displayChip_->setVisible(unlocked && session.platformRules().offersDisplayPresets);
  displayChip_->setText(menus::displayChipText(session));
  displayChip_->setToolTip(menus::displayChipTooltip(session));
  qualityChip_->setVisible(unlocked);
  qualityChip_->setText(menus::qualityChipText(session));
  controlChip_->setVisible(unlocked);
  fullScreen_->setVisible(unlocked);
  fullScreen_->setText(session.toolbar().isFullScreen() ? QStringLiteral("창모드") : QStringLiteral("전체화면"));
}

bool SessionToolbar::livePulseRunning() const { return livePulse_->state() == QAbstractAnimation::Running; }

// The event still goes on to QWidget after the signal, as it does in leaveEvent().
void SessionToolbar::enterEvent(QEnterEvent* event) {
  emit pointerEntered();
  QWidget::enterEvent(event);
}

void SessionToolbar::leaveEvent(QEvent* event) {
  emit pointerLeft();
  QWidget::leaveEvent(event);
}

}  // namespace quorvex::viewer
