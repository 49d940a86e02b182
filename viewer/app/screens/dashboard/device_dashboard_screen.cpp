/*
 * Draws the signed-in main screen: a fixed title bar, a scrolling body that depends on the desktop
 * mode, and a button floating above both. User actions go to the view model, and its changed
 * signal leads back to render(), which updates texts in place or has rebuildBody() replace the
 * body when the mode differs from the built one. Pointers to body widgets are null while their
 * part is not built, and render() relies on that to know what to fill. Questions and sheets open
 * without blocking, so their handlers run later and keep copies of the data they need.
 */
#include "viewer/app/screens/dashboard/device_dashboard_screen.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "viewer/app/brand/brand_card.hpp"
#include "viewer/app/brand/brand_palette.hpp"
#include "viewer/app/brand/device_illustration.hpp"
#include "viewer/app/brand/entrance_animation.hpp"
#include "viewer/app/brand/product_mark.hpp"
#include "viewer/app/brand/pulsing_dot.hpp"
#include "viewer/app/screens/dashboard/account_sheet.hpp"
#include "viewer/app/screens/app_style.hpp"
#include "viewer/app/screens/dialogs/approval_wait_dialog.hpp"
#include "viewer/app/screens/dialogs/confirm_dialog.hpp"
#include "viewer/app/screens/dashboard/host_card.hpp"
#include "viewer/app/screens/dialogs/host_pairing_dialog.hpp"
#include "viewer/app/screens/local_host/local_host_controller.hpp"
#include "viewer/app/screens/local_host/local_host_panel.hpp"
#include "viewer/app/screens/quorvex_app.hpp"
#include "viewer/app/services/remote_api_client.hpp"

namespace quorvex::viewer {
namespace {

constexpr const char* kModeProperty = "desktopMode";

// Calls `action` when the widget is clicked anywhere.
class ClickFilter : public QObject {
 public:
  // The target becomes the filter's parent, so the filter lives as long as the widget and callers
  // need not keep or delete it.
  ClickFilter(QWidget* target, std::function<void()> action) : QObject(target), action_(std::move(action)) {
    target->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // Reacts to the release, as a button does, and only for the left button; other events pass on
    // to the widget. A push button inside the target accepts its own mouse events, so its click
    // arrives through clicked and not through here.
    if (event->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      action_();
      return true;
    }
    return false;
  }

 private:
  std::function<void()> action_;
};

// Keeps content in the middle and no wider than maxWidth. The stretch of 100 against 1 and 1 gives
// it nearly all the room until the maximum stops it, and the two sides share the rest: in a holder
// 1000 wide with a maximum of 640, about 180 stays free on each side.
QWidget* centred(QWidget* content, int maxWidth, QWidget* parent) {
  auto* holder = new QWidget(parent);
  auto* row = new QHBoxLayout(holder);
  row->setContentsMargins(0, 0, 0, 0);
  row->addStretch(1);
  content->setMaximumWidth(maxWidth);
  row->addWidget(content, 100);
  row->addStretch(1);
  return holder;
}

}  // namespace

DeviceDashboardScreen::DeviceDashboardScreen(AppContext& context, QWidget* parent)
    : QWidget(parent), context_(context), viewModel_(context) {
  setObjectName(QStringLiteral("deviceDashboardScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  column->addWidget(buildTitleBar());
  scroll_ = new QScrollArea(this);
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  column->addWidget(scroll_, 1);

  // A child of the screen that is in no layout, so it stays put while the body scrolls beneath it;
  // placeFloatingButton() has to position it by hand.
  floatingPairing_ = makeButton(QStringLiteral("＋ 다른 컴퓨터 등록"), style_role::kPrimary,
                                QStringLiteral("floatingPairingButton"), this);
  floatingPairing_->setMinimumHeight(46);
  floatingPairing_->setStyleSheet(QStringLiteral("border-radius: 23px; padding: 10px 22px;"));
  connect(floatingPairing_, &QPushButton::clicked, this, &DeviceDashboardScreen::showHostPairingDialog);

  connect(&viewModel_, &DeviceDashboardViewModel::changed, this, &DeviceDashboardScreen::render);
  connect(&viewModel_, &DeviceDashboardViewModel::approvalWaitStarted, this, &DeviceDashboardScreen::showApprovalDialog);
  connect(&viewModel_, &DeviceDashboardViewModel::approvalWaitEnded, this, &DeviceDashboardScreen::closeApprovalDialog);
  // The approval dialog goes first, so it is no longer on screen when the receiver of
  // sessionRequested takes over.
  connect(&viewModel_, &DeviceDashboardViewModel::sessionRequested, this,
          [this](const RemoteHostDevice& host, const SessionApproval& approval) {
            closeApprovalDialog();
            emit sessionRequested(host, approval);
          });
  connect(&viewModel_, &DeviceDashboardViewModel::pairingCodeReady, this, [this](const QString& code) {
    auto* dialog = new HostPairingDialog(
        code,
        [this] {
          if (context_.showNotice) {
            context_.showNotice(QString::fromUtf8(DeviceDashboardViewModel::kPairingCopied),
                                DeviceDashboardViewModel::kNoticeDuration);
          }
        },
        this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Accepting the dialog reloads the device list, so a computer registered meanwhile can show up
    // without a manual refresh.
    connect(dialog, &QDialog::accepted, &viewModel_, [this] { context_.client.refreshDevices(); });
    dialog->open();
  });

  // Started after the connections above, so that no signal it emits is missed. A changed signal at
  // this point does nothing, because render() returns until rebuildBody() has set bodyBuilt_.
  viewModel_.start();
  rebuildBody();
}

// Runs while viewModel_ still exists. Child widgets are destroyed only after the members, so an
// open dialog would otherwise outlast the view model it is connected to.
DeviceDashboardScreen::~DeviceDashboardScreen() { closeApprovalDialog(); }

QWidget* DeviceDashboardScreen::buildTitleBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("dashboardTitleBar"));
  bar->setStyleSheet(QStringLiteral("#dashboardTitleBar { border-bottom: 1px solid #1f2a48; }"));
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(20, 12, 16, 12);
  row->setSpacing(10);
  row->addWidget(new ProductMark(30, bar));
  // Created empty; render() supplies the text, which changes with the view model.
  title_ = makeLabel(QString(), nullptr, bar);
  title_->setObjectName(QStringLiteral("dashboardTitle"));
  title_->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700;"));
  title_->setWordWrap(false);
  row->addWidget(title_, 1);
  switchMode_ = makeButton(QStringLiteral("사용 방식 전환"), style_role::kLink, QStringLiteral("switchModeButton"), bar);
  // Mode none stands for the role chooser, so this leads back to the first choice.
  connect(switchMode_, &QPushButton::clicked, this, [this] { viewModel_.setMode(DesktopMode::none); });
  row->addWidget(switchMode_);
  auto* refresh = makeButton(QStringLiteral("⟳"), style_role::kLink, QStringLiteral("refreshButton"), bar);
  refresh->setToolTip(QStringLiteral("새로고침"));
  refresh->setStyleSheet(QStringLiteral("font-size: 20px;"));
  connect(refresh, &QPushButton::clicked, &viewModel_, &DeviceDashboardViewModel::refresh);
  row->addWidget(refresh);
  auto* account = makeButton(QStringLiteral("⚙"), style_role::kLink, QStringLiteral("accountButton"), bar);
  account->setToolTip(QStringLiteral("계정 및 설정"));
  account->setStyleSheet(QStringLiteral("font-size: 20px;"));
  connect(account, &QPushButton::clicked, this, &DeviceDashboardScreen::openAccountSettingsSheet);
  row->addWidget(account);
  return bar;
}

// Only the chooser's layout depends on the width, so only it is rebuilt, and only when the answer
// flips between stacked and side by side. Comparing with builtSideBySide_ keeps a window drag from
// rebuilding the body at every step.
void DeviceDashboardScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  roleCardsSideBySide_ = viewer::roleCardsSideBySide(event->size().width());
  if (viewModel_.mode() == DesktopMode::none && bodyBuilt_ && roleCardsSideBySide_ != builtSideBySide_) rebuildBody();
  placeFloatingButton();
}

void DeviceDashboardScreen::placeFloatingButton() {
  // The size must be settled first, since the position is counted from the right and bottom edges.
  // On a screen of 1000 by 700, a button of 180 by 46 lands at 792, 630.
  floatingPairing_->adjustSize();
  floatingPairing_->move(width() - floatingPairing_->width() - 28, height() - floatingPairing_->height() - 24);
  // Keeps the button above its sibling, the scroll area, which covers the same place.
  floatingPairing_->raise();
}

void DeviceDashboardScreen::rebuildBody() {
  // Records what this body is built for. The builders below read these two values, and render()
  // and resizeEvent() later compare against them to decide whether the body still fits.
  builtMode_ = viewModel_.mode();
  builtSideBySide_ = roleCardsSideBySide_;
  // These point into the old body, which setWidget() deletes below. Null also tells render() which
  // parts the new body lacks. hostListHeading_ is not reset here, so it may be used only where
  // hostCards_ is known to be set.
  viewerRoleStatus_ = hostRoleStatus_ = onlinePill_ = nullptr;
  viewerTab_ = hostTab_ = nullptr;
  liveDot_ = nullptr;
  hostCards_ = nullptr;
  emptyState_ = nullptr;
  cards_.clear();
  // Forgetting the shown ids makes renderHostList() create cards for the new body; with the old
  // ids kept, an unchanged list would look already drawn and stay without cards.
  shownHostIds_.clear();

  auto* content = new QWidget();
  auto* column = new QVBoxLayout(content);
  // The bottom margin of 90 lets the last card scroll clear of the floating button, which is at
  // least 46 high and sits 24 above the edge, 70 in all.
  column->setContentsMargins(24, 22, 24, 90);
  column->setSpacing(16);
  if (builtMode_ == DesktopMode::none) {
    column->addWidget(buildRoleChooser(content));
  } else {
    auto* inner = new QWidget(content);
    auto* innerColumn = new QVBoxLayout(inner);
    innerColumn->setContentsMargins(0, 0, 0, 0);
    innerColumn->setSpacing(16);
    innerColumn->addWidget(buildModeSwitcher(inner));
    if (builtMode_ == DesktopMode::viewer) {
      innerColumn->addWidget(buildHostList(inner));
    } else {
      innerColumn->addWidget(new LocalHostPanel(viewModel_, context_.localHost, inner));
    }
    column->addWidget(centred(inner, kDashboardMaxWidth, content));
  }
  column->addStretch(1);
  // The scroll area takes ownership of the new content and deletes the previous one with
  // everything in it.
  scroll_->setWidget(content);
  // Must be set before render(), which otherwise returns without filling in any text. The call
  // does not loop back here, because builtMode_ now matches the view model's mode.
  bodyBuilt_ = true;
  render();
}

// Builds the two role cards from one table, so both share the same structure. Wide windows get a
// button in each card, narrow ones rely on the card itself being clickable; both ways call
// setMode() with the card's mode.
QWidget* DeviceDashboardScreen::buildRoleChooser(QWidget* parent) {
  auto* chooser = new QWidget(parent);
  chooser->setObjectName(QStringLiteral("roleChooser"));
  auto* column = new QVBoxLayout(chooser);
  column->setSpacing(12);
  column->setContentsMargins(0, 10, 0, 0);
  column->addWidget(new ProductMark(56, chooser), 0, Qt::AlignHCenter);
  auto* tag = makeLabel(QStringLiteral("하나의 앱으로 모두 가능 · 사용 방식 선택"), style_role::kPill, chooser);
  tag->setWordWrap(false);
  column->addWidget(tag, 0, Qt::AlignHCenter);
  auto* title = makeLabel(QStringLiteral("이 컴퓨터에서 무엇을 할까요?"), style_role::kTitle, chooser);
  title->setAlignment(Qt::AlignCenter);
  title->setStyleSheet(QStringLiteral("font-size: 28px;"));
  column->addWidget(title);
  auto* line = makeLabel(QStringLiteral("다른 컴퓨터에 접속하거나, 밖에서 이 컴퓨터에 들어올 수 있도록 허용할 수 있습니다. 상단 탭에서 "
                                        "언제든 전환됩니다."),
                         style_role::kMuted, chooser);
  line->setAlignment(Qt::AlignCenter);
  column->addWidget(centred(line, 640, chooser));
  column->addSpacing(10);

  // The texts are UTF-8 literals and go through fromUtf8, while objectName is plain ASCII and also
  // serves as the stem for the names of the status label and the button.
  struct RoleSpec {
    DesktopMode mode;
    const char* objectName;
    const char* tag;
    const char* title;
    const char* text;
    const char* button;
    DeviceKind picture;
  };
  const RoleSpec specs[] = {
      {DesktopMode::viewer, "viewerRoleCard", "원격 화면 열기", "다른 컴퓨터에 접속하기",
       "내 계정에 등록된 다른 컴퓨터의 화면을 불러와 마우스와 키보드로 바로 조작합니다.", "컴퓨터 목록 열기",
       DeviceKind::mac},
      {DesktopMode::host, "hostRoleCard", "외부 접속 허용", "이 컴퓨터 원격 허용하기",
       "6자리 비밀번호만 설정해 두면 밖에서 내 스마트폰이나 노트북으로 언제든 이 컴퓨터에 들어올 수 있습니다.",
       "원격 허용 설정하기", DeviceKind::linuxPc},
  };
  auto* cards = new QWidget(chooser);
  // The casts give both branches the common base type, which the conditional operator needs; the
  // rest of the function then works with either direction.
  QBoxLayout* cardLayout = roleCardsSideBySide_ ? static_cast<QBoxLayout*>(new QHBoxLayout(cards))
                                                : static_cast<QBoxLayout*>(new QVBoxLayout(cards));
  cardLayout->setContentsMargins(0, 0, 0, 0);
  cardLayout->setSpacing(16);
  int position = 0;
  for (const RoleSpec& spec : specs) {
    auto* card = new BrandCard(cards);
    card->setObjectName(QString::fromLatin1(spec.objectName));
    card->setClickable(true);
    card->setProperty(kModeProperty, static_cast<int>(spec.mode));
    auto* inner = new QVBoxLayout(card);
    inner->setSpacing(8);
    auto* top = new QHBoxLayout();
    auto* cardTag = makeLabel(QString::fromUtf8(spec.tag), style_role::kPill, card);
    cardTag->setWordWrap(false);
    top->addWidget(cardTag);
    top->addStretch(1);
    top->addWidget(new DeviceIllustration(spec.picture, QSize(72, 54), card));
    inner->addLayout(top);
    QLabel* status = makeLabel(QString(), style_role::kMuted, card);
    // The name is derived from the card's: "viewerRoleCard" gives "viewerRoleCardStatus", and the
    // button below becomes "viewerRoleCardButton".
    status->setObjectName(QString::fromLatin1(spec.objectName) + QStringLiteral("Status"));
    (spec.mode == DesktopMode::viewer ? viewerRoleStatus_ : hostRoleStatus_) = status;
    inner->addWidget(status);
    auto* cardTitle = makeLabel(QString::fromUtf8(spec.title), nullptr, card);
    cardTitle->setStyleSheet(QStringLiteral("font-size: 19px; font-weight: 700;"));
    inner->addWidget(cardTitle);
    inner->addWidget(makeLabel(QString::fromUtf8(spec.text), style_role::kMuted, card));
    // Copied out for the lambdas, because spec refers to a local table that is gone by the time a
    // click arrives.
    const DesktopMode mode = spec.mode;
    if (roleCardsSideBySide_) {
      // Takes up the spare height above the button, so the buttons of both cards line up at the
      // bottom even when one text wraps to more lines.
      inner->addStretch(1);
      auto* button = makeButton(QString::fromUtf8(spec.button), style_role::kPrimary,
                                QString::fromLatin1(spec.objectName) + QStringLiteral("Button"), card);
      connect(button, &QPushButton::clicked, this, [this, mode] { viewModel_.setMode(mode); });
      inner->addWidget(button);
    }
    // Installed in both layouts; when the cards are stacked it is the only way to choose, as they
    // have no button.
    new ClickFilter(card, [this, mode] { viewModel_.setMode(mode); });
    cardLayout->addWidget(card, 1);
    // The position counts up from 0, so each card asks for the delay of its own place in the row.
    animateEntrance(card, hostCardEntranceDelay(position++));
  }
  column->addWidget(centred(cards, roleCardsSideBySide_ ? kRoleCardsSideBySideMaxWidth : kRoleCardsStackedMaxWidth,
                            chooser));
  return chooser;
}

// Builds the two tabs shown above the body in viewer and host mode. Their texts stay empty here
// and are set by render().
QWidget* DeviceDashboardScreen::buildModeSwitcher(QWidget* parent) {
  auto* switcher = new QWidget(parent);
  switcher->setObjectName(QStringLiteral("modeSwitcher"));
  switcher->setStyleSheet(QStringLiteral(
      "#modeSwitcher { background: #121a30; border: 1px solid #2c3a62; border-radius: 14px; }"
      "#modeSwitcher QPushButton { background: transparent; border: none; color: #a9b4d0; padding: 10px 14px; }"
      "#modeSwitcher QPushButton[current=\"true\"] { background: #5b8dff; color: #ffffff; }"));
  switcher->setAttribute(Qt::WA_StyledBackground);
  auto* row = new QHBoxLayout(switcher);
  row->setContentsMargins(5, 5, 5, 5);
  row->setSpacing(4);
  viewerTab_ = makeButton(QString(), nullptr, QStringLiteral("viewerModeTab"), switcher);
  hostTab_ = makeButton(QString(), nullptr, QStringLiteral("hostModeTab"), switcher);
  // The style sheet's [current="true"] rule picks out the active tab. The property is set once,
  // before the tabs are shown; a mode change creates new tabs, so no restyling of existing ones is
  // needed.
  viewerTab_->setProperty("current", builtMode_ == DesktopMode::viewer);
  hostTab_->setProperty("current", builtMode_ == DesktopMode::host);
  connect(viewerTab_, &QPushButton::clicked, this, [this] { viewModel_.setMode(DesktopMode::viewer); });
  connect(hostTab_, &QPushButton::clicked, this, [this] { viewModel_.setMode(DesktopMode::host); });
  row->addWidget(viewerTab_, 1);
  row->addWidget(hostTab_, 1);
  return switcher;
}

// Builds only the frame of the list: header, heading, empty-state card and a layout for the host
// cards. The pill text, the heading, the dot's state and the cards depend on the hosts and are
// filled in by renderHostList().
QWidget* DeviceDashboardScreen::buildHostList(QWidget* parent) {
  auto* list = new QWidget(parent);
  list->setObjectName(QStringLiteral("hostList"));
  auto* column = new QVBoxLayout(list);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  auto* header = new BrandCard(list);
  header->setObjectName(QStringLiteral("hostListHeader"));
  auto* headerColumn = new QVBoxLayout(header);
  auto* pillRow = new QHBoxLayout();
  pillRow->setSpacing(0);
  liveDot_ = new PulsingDot(8, palette::kOnline, header);
  onlinePill_ = makeLabel(QString(), style_role::kPill, header);
  onlinePill_->setObjectName(QStringLiteral("onlinePill"));
  onlinePill_->setWordWrap(false);
  pillRow->addWidget(liveDot_);
  pillRow->addWidget(onlinePill_);
  pillRow->addStretch(1);
  headerColumn->addLayout(pillRow);
  auto* headerTitle = makeLabel(QStringLiteral("내 계정 전용 안전 연결"), style_role::kTitle, header);
  headerColumn->addWidget(headerTitle);
  headerColumn->addWidget(makeLabel(QStringLiteral("원격 화면과 조작 신호는 외부 서버에 남지 않고 내 기기끼리만 직접 연결됩니다."),
                                    style_role::kMuted, header));
  column->addWidget(header);

  hostListHeading_ = makeLabel(QString(), nullptr, list);
  hostListHeading_->setObjectName(QStringLiteral("hostListHeading"));
  hostListHeading_->setStyleSheet(QStringLiteral("font-size: 16px; font-weight: 700; margin-top: 6px;"));
  column->addWidget(hostListHeading_);

  // Built even when there are hosts; renderHostList() shows or hides it, so the first registration
  // or last removal needs no rebuild of the body.
  emptyState_ = new BrandCard(list);
  emptyState_->setObjectName(QStringLiteral("emptyHostList"));
  auto* empty = new QVBoxLayout(emptyState_);
  empty->setSpacing(10);
  empty->addWidget(new DeviceIllustration(DeviceKind::windowsPc, QSize(96, 72), emptyState_), 0, Qt::AlignHCenter);
  auto* emptyTitle = makeLabel(QStringLiteral("첫 번째 컴퓨터를 연결해 보세요"), nullptr, emptyState_);
  emptyTitle->setAlignment(Qt::AlignCenter);
  emptyTitle->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: 700;"));
  empty->addWidget(emptyTitle);
  auto* emptyText = makeLabel(QStringLiteral("원격으로 제어할 PC나 Mac에서 Quorvex를 열고 같은 계정으로 로그인하거나,\n아래 버튼을 "
                                             "눌러 직접 등록할 수 있습니다."),
                              style_role::kMuted, emptyState_);
  emptyText->setAlignment(Qt::AlignCenter);
  empty->addWidget(emptyText);
  auto* first = makeButton(QStringLiteral("첫 컴퓨터 등록하기"), style_role::kPrimary, QStringLiteral("firstPairingButton"),
                           emptyState_);
  connect(first, &QPushButton::clicked, this, &DeviceDashboardScreen::showHostPairingDialog);
  empty->addWidget(first, 0, Qt::AlignHCenter);
  column->addWidget(emptyState_);

  // A set hostCards_ is what makes render() call renderHostList(), so everything that method uses
  // has to be created in this function too.
  hostCards_ = new QVBoxLayout();
  hostCards_->setSpacing(10);
  // Nesting the layout in the list's own is what gives hostCards_ a parent widget, and
  // renderHostList() takes the parent for new cards from there.
  column->addLayout(hostCards_);
  return list;
}

// Brings the visible widgets in line with the view model and can be called at any time, as it does
// nothing before the first body exists.
void DeviceDashboardScreen::render() {
  if (!bodyBuilt_) return;
  // A body of another mode cannot be updated in place. rebuildBody() ends by calling render()
  // again, and that second pass finds the modes equal and fills in the texts.
  if (viewModel_.mode() != builtMode_) return rebuildBody();
  title_->setText(viewModel_.titleText());
  switchMode_->setVisible(viewModel_.mode() != DesktopMode::none);
  floatingPairing_->setVisible(viewModel_.mode() == DesktopMode::viewer);
  // Placed again on each pass, since the button may have been hidden, or resized by its style,
  // since the last one.
  placeFloatingButton();
  // The role lines exist only in the chooser, the tabs only in the other two modes, so each is
  // checked on its own.
  if (viewerRoleStatus_) viewerRoleStatus_->setText(viewModel_.viewerRoleStatusLine());
  if (hostRoleStatus_) hostRoleStatus_->setText(viewModel_.hostRoleStatusLine());
  if (viewerTab_) viewerTab_->setText(viewModel_.viewerTabText());
  if (hostTab_) hostTab_->setText(viewModel_.hostTabText());
  if (hostCards_) renderHostList();
}

// Updates the header and then the cards. Existing cards are kept as long as the same computers
// come in the same order, so a mere status change neither recreates them nor replays their
// entrance.
void DeviceDashboardScreen::renderHostList() {
  const auto& hosts = context_.client.hosts();
  onlinePill_->setText(viewModel_.onlinePillText());
  hostListHeading_->setText(hostListHeadingFor(hosts));
  liveDot_->setPulsing(viewModel_.onlineHostCount() > 0);
  liveDot_->setColour(viewModel_.onlineHostCount() > 0 ? palette::kOnline : palette::kOffline);
  emptyState_->setVisible(hosts.empty());

  // The ids are compared in order: going from a, b to b, a lays the cards anew, while a new name
  // for a only redraws its card below.
  std::vector<std::string> ids;
  for (const RemoteHostDevice& host : hosts) ids.push_back(host.deviceId);
  if (ids != shownHostIds_) {
    // Another set of computers: the cards are laid anew and appear one after another.
    for (const QPointer<HostCard>& card : cards_) delete card.data();
    cards_.clear();
    int position = 0;
    for (const RemoteHostDevice& host : hosts) {
      auto* card = new HostCard(host.deviceId, hostCards_->parentWidget());
      // The card remembers the id and not the host, whose data may have changed by the time of a
      // click. The lookup then reads the client's current list.
      const std::string id = host.deviceId;
      const auto find = [this, id]() -> std::optional<RemoteHostDevice> {
        for (const RemoteHostDevice& entry : context_.client.hosts()) {
          if (entry.deviceId == id) return entry;
        }
        return std::nullopt;
      };
      connect(card, &HostCard::connectClicked, this, [this, find] {
        // A computer that has left the list since the card was laid gives no result, and the click
        // does nothing.
        if (auto host = find()) viewModel_.connectToHost(*host);
      });
      connect(card, &HostCard::revokeClicked, this, [this, find] {
        if (auto host = find()) confirmRevokeDevice(*host);
      });
      hostCards_->addWidget(card);
      animateEntrance(card, hostCardEntranceDelay(position++));
      cards_.push_back(card);
    }
    shownHostIds_ = ids;
  }
  // Runs for new and kept cards alike. The ids matched or the cards were just created from this
  // list, so the same index means the same computer; the bounds cover both containers.
  for (std::size_t index = 0; index < hosts.size() && index < static_cast<std::size_t>(cards_.size()); ++index) {
    // The entries are QPointers and turn null if a card is deleted elsewhere, hence the check.
    if (cards_[static_cast<qsizetype>(index)]) cards_[static_cast<qsizetype>(index)]->render(viewModel_.hostCard(hosts[index]));
  }
}

// Any earlier dialog is closed first, so approvalDialog_ refers to the only one open. Dismissing
// it by hand cancels the wait.
void DeviceDashboardScreen::showApprovalDialog(const QString&, const QString& shortCode, const QUrl& approvalPage) {
  closeApprovalDialog();
  auto* dialog = new ApprovalWaitDialog(shortCode, approvalPage, this);
  approvalDialog_ = dialog;
  connect(dialog, &QDialog::rejected, &viewModel_, &DeviceDashboardViewModel::cancelApprovalWait);
  dialog->open();
}

// Takes the dialog away without that counting as a cancel by the user. It is shared by a new wait,
// the end of a wait, the start of a session and the destructor, and does nothing when no dialog is
// open.
void DeviceDashboardScreen::closeApprovalDialog() {
  if (!approvalDialog_) return;
  ApprovalWaitDialog* dialog = approvalDialog_;
  approvalDialog_ = nullptr;
  // Cut before hiding, so nothing the dialog emits from here on reaches cancelApprovalWait().
  dialog->disconnect(&viewModel_);
  dialog->hide();
  // Deletion waits for the event loop, so a call made from within one of the dialog's own signals
  // does not destroy it in the middle of emitting.
  dialog->deleteLater();
}

// Only asks for a code; the dialog opens from the pairingCodeReady handler in the constructor once
// there is one.
void DeviceDashboardScreen::showHostPairingDialog() { viewModel_.requestPairingCode(); }

void DeviceDashboardScreen::confirmRevokeDevice(const RemoteHostDevice& host) {
  const QString name = QString::fromStdString(host.deviceName);
  auto* dialog = new ConfirmDialog(QStringLiteral("기기 등록 해제"),
                                   QStringLiteral("‘") + name +
                                       QStringLiteral("’ 컴퓨터를 내 기기 목록에서 해제할까요?\n해제 즉시 해당 컴퓨터와의 원격 "
                                                      "연결이 차단됩니다."),
                                   QStringLiteral("등록 해제"), style_role::kDanger, QStringLiteral("revokeDialog"), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The host is captured by value because open() returns at once and the caller's copy is gone
  // before the user answers. With viewModel_ as the context object, the connection ends when the
  // view model does.
  connect(dialog, &QDialog::accepted, &viewModel_, [this, host] { viewModel_.revokeDevice(host); });
  dialog->open();
}

// Asks before removing a device from the account; the account sheet leads here through
// askDeviceRemoval.
void DeviceDashboardScreen::confirmRemoveAccountDevice(const AccountDevice& device) {
  const QString name = QString::fromStdString(device.deviceName);
  auto* dialog = new ConfirmDialog(QStringLiteral("기기 삭제"),
                                   QStringLiteral("‘%1’ (%2)을(를) 내 계정에서 삭제할까요?\n삭제 즉시 그 기기의 로그인과 "
                                                  "원격 연결이 끊어집니다.")
                                       .arg(name, deviceRoleLabel(QString::fromStdString(device.role))),
                                   QStringLiteral("삭제"), style_role::kDanger, QStringLiteral("removeDeviceDialog"), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, &viewModel_,
          [this, id = device.deviceId, name] { viewModel_.removeDevice(id, name); });
  dialog->open();
}

void DeviceDashboardScreen::openAccountSettingsSheet() {
  // The sheet knows nothing of the view model and gets its behaviour as callbacks. Signing out
  // acts at once, while the two deletions open a further question first.
  AccountSheet::Actions actions;
  actions.openPrivacyPage = [this] {
    // openUrl is an optional hook of the context; calling an empty std::function would throw.
    if (context_.openUrl) context_.openUrl(QUrl(viewModel_.serviceWebOrigin() + QStringLiteral("/Quorvex/privacy")));
  };
  actions.logout = [this] { viewModel_.logout(); };
  actions.askPermanentDeletion = [this] { confirmPermanentAccountDeletion(); };
  actions.askDeviceRemoval = [this](const AccountDevice& device) { confirmRemoveAccountDevice(device); };
  // The client may have no display name or device id, in which case the sheet gets empty text.
  auto* sheet = new AccountSheet(QString::fromStdString(context_.client.displayName().value_or("")),
                                 context_.client.accountDevices(), context_.client.viewerDeviceId().value_or(""),
                                 context_.client.endpoints().relayBaseUrl, std::move(actions), this);
  sheet->setAttribute(Qt::WA_DeleteOnClose);
  sheet->open();
}

void DeviceDashboardScreen::confirmPermanentAccountDeletion() {
  auto* dialog = new ConfirmDialog(QStringLiteral("⚠️ 계정을 영구 삭제할까요?"),
                                   QStringLiteral("탈퇴 즉시 내 계정 정보와 등록된 모든 컴퓨터 목록이 복구할 수 없게 삭제되며 "
                                                  "연결된 모든 기기가 해제됩니다."),
                                   QStringLiteral("영구 삭제 승인"), style_role::kDanger,
                                   QStringLiteral("deleteAccountDialog"), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // The deletion hangs on accepted alone, so closing or rejecting the dialog leaves the account as
  // it is.
  connect(dialog, &QDialog::accepted, &viewModel_, [this] { viewModel_.deleteAccountPermanently(); });
  dialog->open();
}

}  // namespace quorvex::viewer
