/*
 * Builds the settings window once as a column of sections in a scroll area, then keeps it current
 * through a single render() that copies the model's state into the widgets. User actions go the
 * other way: handlers call the model, and its changed signal brings the result back through
 * render(). The build functions store the widget pointers that render() reads, so all of them must
 * run before the first render. Handlers that write to the model listen to signals that only user
 * input emits, which keeps rendering from feeding back into the model.
 */
#include "host_dashboard_view.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QVBoxLayout>

#include "host/app/host_dashboard_view_model.hpp"

namespace quorvex::host {
namespace {

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The label has no parent yet. The caller has to place it in a layout, which gives it a parent
// that deletes it; the same goes for card().
QLabel* sectionTitle(const QString& text) {
  auto* label = new QLabel(text);
  label->setObjectName("sectionTitle");
  return label;
}

QFrame* card() {
  auto* frame = new QFrame;
  frame->setObjectName("card");
  return frame;
}

// The # selectors match the object names set while building and rendering, so renaming a widget on
// one side only loses its style without any error. banner[error="true"] matches a dynamic property
// that render() sets.
constexpr const char* kStyle = R"(
  QWidget { background: #15171c; color: #e8eaf0; font-size: 13px; }
  QLabel#wordmark { font-size: 22px; font-weight: 700; }
  QLabel#subtitle, QLabel#note, QLabel#footer { color: #9aa1b1; font-size: 12px; }
  QLabel#sectionTitle { font-weight: 700; font-size: 14px; margin-top: 6px; }
  QFrame#card { background: #1e2128; border-radius: 10px; }
  QFrame#card QLabel, QFrame#card QCheckBox, QFrame#card QWidget#page { background: transparent; }
  QFrame#banner QLabel { background: transparent; }
  QCheckBox::indicator { width: 16px; height: 16px; border-radius: 4px; border: 1px solid #5b6275; background: #252932; }
  QCheckBox::indicator:checked { background: #2d6cdf; border-color: #2d6cdf; }
  QFrame#banner { border-radius: 8px; background: #1f3327; }
  QFrame#banner[error="true"] { background: #3a2a16; color: #ffb35c; }
  QLabel#granted { color: #57d38c; font-weight: 600; }
  QLabel#badgeOk { color: #57d38c; }
  QLabel#badgeWarn { color: #ffb35c; }
  QPushButton { background: #2d6cdf; border: none; border-radius: 6px; padding: 6px 12px; color: white; }
  QPushButton:disabled { background: #3a3f4b; color: #8b90a0; }
  QPushButton:checked { background: #2d6cdf; }
  QPushButton#segment { background: #2a2e37; }
  QPushButton#segment:checked { background: #2d6cdf; }
  QPushButton#danger { background: #d9433b; font-weight: 700; }
  QPushButton#close { background: transparent; padding: 0 4px; }
  QLineEdit { background: #252932; border: 1px solid #343a46; border-radius: 6px; padding: 6px; }
)";

}  // namespace

// No changed signal announces the state the model already has, so render() is called once by hand
// after connecting. Without that call, widgets created without text would stay blank until the
// first change.
HostDashboardView::HostDashboardView(HostDashboardViewModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
  setStyleSheet(kStyle);
  auto* column = new QVBoxLayout;
  column->setSpacing(12);
  column->addWidget(buildHeader());
  column->addWidget(buildBanner());
  column->addWidget(buildPermissionSection());
  column->addWidget(buildPinSection());
  column->addWidget(buildAccountSection());
  column->addStretch(1);
  column->addWidget(buildFooter());

  auto* content = new QWidget;
  // QScrollArea expects the content's layout to be in place before setWidget, which also takes
  // ownership of the content.
  content->setLayout(column);
  auto* scroll = new QScrollArea;
  // Lets the content follow the window's width, so the word-wrapped labels reflow instead of
  // keeping their initial width.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidget(content);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(scroll);

  connect(&model_, &HostDashboardViewModel::changed, this, &HostDashboardView::render);
  render();
}

QWidget* HostDashboardView::buildHeader() {
  auto* header = new QWidget;
  auto* row = new QHBoxLayout(header);
  auto* symbol = new QLabel;
  symbol->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(40, 40));
  auto* titles = new QVBoxLayout;
  auto* wordmark = new QLabel("Quorvex");
  wordmark->setObjectName("wordmark");
  auto* subtitle = new QLabel("쿼벡스 · 원격 허용");
  subtitle->setObjectName("subtitle");
  status_ = new QLabel;
  status_->setWordWrap(true);
  titles->addWidget(wordmark);
  titles->addWidget(subtitle);
  titles->addWidget(status_);
  // Always present in the layout; render() shows it only while a remote session is active.
  blockNow_ = new QPushButton("즉시 차단");
  blockNow_->setObjectName("danger");
  connect(blockNow_, &QPushButton::clicked, this, [this] { model_.cutActiveRemote(); });
  row->addWidget(symbol);
  row->addLayout(titles, 1);
  row->addWidget(blockNow_);
  return header;
}

QWidget* HostDashboardView::buildBanner() {
  banner_ = new QFrame;
  banner_->setObjectName("banner");
  auto* row = new QHBoxLayout(banner_);
  bannerIcon_ = new QLabel;
  bannerText_ = new QLabel;
  bannerText_->setWordWrap(true);
  auto* close = new QPushButton("x");
  close->setObjectName("close");
  // The handler does not hide the banner itself. It clears the message in the model, and render()
  // hides the frame when it finds no message.
  connect(close, &QPushButton::clicked, this, [this] { model_.dismissBanner(); });
  row->addWidget(bannerIcon_);
  row->addWidget(bannerText_, 1);
  row->addWidget(close);
  return banner_;
}

// Holds a line naming the backend, two permission rows of the same shape and the autostart box. In
// each row render() shows either the state label or the button, never both.
QWidget* HostDashboardView::buildPermissionSection() {
  auto* section = new QWidget;
  auto* layout = new QVBoxLayout(section);
  layout->addWidget(sectionTitle("1. 화면·입력 권한 및 백그라운드 자동 시작"));
  auto* box = card();
  auto* rows = new QVBoxLayout(box);
  backend_ = new QLabel;
  backend_->setVisible(false);
  rows->addWidget(backend_);
  // The pointers are taken by reference so that the helper can fill in the members: passing
  // screenTitle_ makes that member point to the new label. The action is copied into the
  // connection, so it outlives this function.
  const auto permissionRow = [&](QLabel*& title, QLabel*& state, QPushButton*& grant, auto action) {
    auto* row = new QHBoxLayout;
    title = new QLabel;
    row->addWidget(title, 1);
    // X11 grants nothing: the host checks that it can read the display and inject input.
    state = new QLabel("확인됨");
    state->setObjectName("granted");
    grant = new QPushButton("다시 확인");
    connect(grant, &QPushButton::clicked, this, action);
    row->addWidget(state);
    row->addWidget(grant);
    rows->addLayout(row);
  };
  permissionRow(screenTitle_, screenState_, screenGrant_, [this] { model_.requestScreenCapture(); });
  permissionRow(accessibilityTitle_, accessibilityState_, accessibilityGrant_, [this] { model_.requestAccessibility(); });
  launchAtLogin_ = new QCheckBox("로그인 시 트레이에서 자동으로 대기 시작");
  // clicked is emitted for user input only. With toggled, the setChecked call in render() would
  // come back here as if the user had changed the setting.
  connect(launchAtLogin_, &QCheckBox::clicked, this, [this](bool checked) { model_.toggleLaunchAtLogin(checked); });
  rows->addWidget(launchAtLogin_);
  layout->addWidget(box);
  return section;
}

// The name is passed to the model on each edit, while the PIN stays in its field until the save
// button is pressed.
QWidget* HostDashboardView::buildPinSection() {
  auto* section = new QWidget;
  auto* layout = new QVBoxLayout(section);
  auto* titleRow = new QHBoxLayout;
  titleRow->addWidget(sectionTitle("2. 이 컴퓨터 이름 및 6자리 비밀번호"), 1);
  pinBadge_ = new QLabel;
  titleRow->addWidget(pinBadge_);
  layout->addLayout(titleRow);

  auto* box = card();
  auto* rows = new QVBoxLayout(box);
  deviceName_ = new QLineEdit;
  deviceName_->setPlaceholderText("컴퓨터 이름 (예: 거실 데스크톱)");
  // textEdited, unlike textChanged, stays silent when render() calls setText, so showing the
  // model's name does not write it back.
  connect(deviceName_, &QLineEdit::textEdited, this, [this](const QString& text) { model_.setDeviceName(text.toStdString()); });
  pinInput_ = new QLineEdit;
  pinInput_->setEchoMode(QLineEdit::Password);
  auto* save = new QPushButton("저장");
  connect(save, &QPushButton::clicked, this, [this] {
    const std::string pin = pinInput_->text().toStdString();
    // Cleared after the copy is taken and before the model is called, so the digits leave the
    // field whether or not the model accepts them.
    pinInput_->clear();
    model_.savePin(pin);
  });
  auto* pinRow = new QHBoxLayout;
  pinRow->addWidget(pinInput_, 1);
  pinRow->addWidget(save);
  auto* note = new QLabel("비밀번호는 외부 서버로 전송되지 않으며, 오직 이 컴퓨터 내부에서만 안전하게 확인됩니다.");
  note->setObjectName("note");
  note->setWordWrap(true);
  rows->addWidget(deviceName_);
  rows->addLayout(pinRow);
  rows->addWidget(note);
  layout->addWidget(box);
  return section;
}

// Two stacks are nested here: the outer one switches between linking and linked, the inner one
// between the two linking methods. Page numbers come from the order of the addWidget calls, and
// render() relies on them. The relay box sits below the stacks and stays visible in both states.
QWidget* HostDashboardView::buildAccountSection() {
  auto* section = new QWidget;
  auto* layout = new QVBoxLayout(section);
  layout->addWidget(sectionTitle("3. 내 계정에 이 컴퓨터 등록"));
  accountPages_ = new QStackedWidget;

  // Page 0: not linked — the two linking methods.
  auto* linking = card();
  auto* linkingRows = new QVBoxLayout(linking);
  auto* segments = new QHBoxLayout;
  // A button group is exclusive by default, so checking one segment unchecks the other.
  authTabs_ = new QButtonGroup(this);
  const QString tabTitles[] = {"기기 등록 코드", "소셜 로그인"};
  for (int tab = 0; tab < 2; ++tab) {
    auto* segment = new QPushButton(tabTitles[tab]);
    segment->setObjectName("segment");
    segment->setCheckable(true);
    // The id given here is also the page index in authPages_ and the value stored by setAuthTab: a
    // click on the second segment sends 1, and render() then shows page 1. A new tab needs its
    // button and page added at the same position.
    authTabs_->addButton(segment, tab);
    segments->addWidget(segment);
  }
  connect(authTabs_, &QButtonGroup::idClicked, this, [this](int tab) { model_.setAuthTab(tab); });
  linkingRows->addLayout(segments);

  authPages_ = new QStackedWidget;
  auto* codePage = new QWidget;
  codePage->setObjectName("page");
  auto* codeRow = new QHBoxLayout(codePage);
  pairingCode_ = new QLineEdit;
  pairingCode_->setPlaceholderText("Quorvex 앱 발급 코드 (예: QX-XXXX-XXXX-XXXX)");
  claim_ = new QPushButton;
  connect(claim_, &QPushButton::clicked, this, [this] {
    const std::string code = pairingCode_->text().toStdString();
    // As with the PIN, the code is copied first and removed from the field before the model sees
    // it; a failed claim means typing it again.
    pairingCode_->clear();
    model_.claimCode(code);
  });
  codeRow->addWidget(pairingCode_, 1);
  codeRow->addWidget(claim_);
  auto* providerPage = new QWidget;
  providerPage->setObjectName("page");
  auto* providerRow = new QHBoxLayout(providerPage);
  const std::pair<QString, std::string> providers[] = {
      {"Apple 로그인", "apple"}, {"카카오 로그인", "kakao"}, {"Google 로그인", "google"}};
  for (const auto& [title, provider] : providers) {
    auto* button = new QPushButton(title);
    // The init-capture copies the string, because the array it comes from is gone when the button
    // is clicked. It also avoids capturing a structured binding directly, which C++17 does not
    // allow.
    connect(button, &QPushButton::clicked, this, [this, provider = provider] { model_.startWebOAuth(provider); });
    // Kept so that render() can disable all the login buttons together.
    providerButtons_.append(button);
    providerRow->addWidget(button);
  }
  authPages_->addWidget(codePage);
  authPages_->addWidget(providerPage);
  linkingRows->addWidget(authPages_);
  accountPages_->addWidget(linking);

  // Page 1: linked — the account and the way out.
  auto* linked = card();
  auto* linkedRow = new QHBoxLayout(linked);
  auto* shield = new QLabel;
  shield->setPixmap(style()->standardIcon(QStyle::SP_DialogApplyButton).pixmap(28, 28));
  auto* texts = new QVBoxLayout;
  linkedAccount_ = new QLabel;
  auto* note = new QLabel("같은 계정으로 로그인한 내 기기에서만 이 컴퓨터가 보입니다.");
  note->setObjectName("note");
  texts->addWidget(linkedAccount_);
  texts->addWidget(note);
  auto* unlink = new QPushButton("연결 해제");
  connect(unlink, &QPushButton::clicked, this, [this] { model_.unlinkAccount(); });
  linkedRow->addWidget(shield);
  linkedRow->addLayout(texts, 1);
  linkedRow->addWidget(unlink);
  accountPages_->addWidget(linked);

  layout->addWidget(accountPages_);

  // The relay the account lives on; the viewer's "다른 컴퓨터 등록" code comes from the same one.
  auto* relayBox = card();
  auto* relayRows = new QVBoxLayout(relayBox);
  relayRows->addWidget(new QLabel("릴레이 서버 주소"));
  auto* relayRow = new QHBoxLayout;
  relayUrl_ = new QLineEdit;
  relayUrl_->setObjectName("relayUrlField");
  relayUrl_->setPlaceholderText("예: https://relay.example.com");
  // Created without text; render() gives it one of two captions, depending on whether a relay
  // check is running.
  relaySave_ = new QPushButton;
  relaySave_->setObjectName("relaySaveButton");
  // Unlike the PIN and the code, the typed address stays in the field, so it can be corrected
  // after a failed check.
  connect(relaySave_, &QPushButton::clicked, this, [this] { model_.chooseRelay(relayUrl_->text().toStdString()); });
  relayRow->addWidget(relayUrl_, 1);
  relayRow->addWidget(relaySave_);
  relayRows->addLayout(relayRow);
  layout->addWidget(relayBox);
  return section;
}

QWidget* HostDashboardView::buildFooter() {
  auto* footer = new QWidget;
  auto* column = new QVBoxLayout(footer);
  for (const char* text : {"내 계정 등록 기기 전용 연결", "Halvern Studio · Quorvex"}) {
    auto* label = new QLabel(text);
    label->setObjectName("footer");
    label->setAlignment(Qt::AlignCenter);
    column->addWidget(label);
  }
  return footer;
}

// Repaints the whole window from the model on each change, without tracking what changed. It may
// therefore run at any moment, even while the user types, and must not overwrite unfinished input;
// the name and relay fields have guards for that.
void HostDashboardView::render() {
  status_->setText(qs(model_.statusText()));
  blockNow_->setVisible(model_.isRemoteActive());

  banner_->setVisible(model_.bannerMessage().has_value());
  if (model_.bannerMessage()) {
    bannerText_->setText(qs(*model_.bannerMessage()));
    const auto icon = model_.bannerIsError() ? QStyle::SP_MessageBoxWarning : QStyle::SP_DialogApplyButton;
    bannerIcon_->setPixmap(style()->standardIcon(icon).pixmap(20, 20));
    banner_->setProperty("error", model_.bannerIsError());
    // Qt does not re-evaluate property selectors when a property changes. Unpolishing and
    // polishing again makes the style sheet pick the normal or the error look.
    banner_->style()->unpolish(banner_);
    banner_->style()->polish(banner_);
  }

  const HostBackendChoice& backend = model_.backend();
  // An empty name means that no backend has been set. The rows then use the X11 wording, and the
  // backend line further down stays hidden.
  const bool onX11 = backend.name.empty() || backend.kind == HostBackendKind::x11;
  screenTitle_->setText(onX11 ? "화면 읽기 · X 디스플레이 (원격 화면 공유)" : "화면 읽기 · GNOME 화면 전송 (원격 화면 공유)");
  accessibilityTitle_->setText(onX11 ? "입력 주입 · XTest (원격 마우스·키보드·단축키 조작)"
                                     : "입력 주입 · GNOME 원격 데스크톱 (마우스·키보드)");
  // One short line with the whole reason as its tooltip; a desktop the host cannot serve gets
  // its warning with each missing service on a line of its own (a wrapped label would not fit).
  std::string line;
  switch (backend.kind) {
    case HostBackendKind::x11:
      line = "X11 (XShm 화면 · XTest 입력)";
      break;
    case HostBackendKind::gnomeWayland:
      line = "GNOME Wayland (Mutter 원격 데스크톱)";
      break;
    case HostBackendKind::waylandWithoutMutter:
      line = "⚠️ 화면 전송·원격 조작 불가\n이 Wayland 데스크톱에 없는 서비스:";
      // Each service starts a new indented line, so two missing services add two lines between the
      // heading and the closing advice.
      for (const auto& service : backend.missingServices) line += "\n  " + service;
      line += "\nGNOME(Wayland) 또는 X11 세션으로 로그인하세요.";
      break;
  }
  backend_->setVisible(!backend.name.empty());
  backend_->setText(qs("화면·입력 방식: " + line));
  backend_->setToolTip(qs(backend.reason));
  screenState_->setVisible(model_.screenCaptureGranted());
  screenGrant_->setVisible(!model_.screenCaptureGranted());
  accessibilityState_->setVisible(model_.accessibilityGranted());
  accessibilityGrant_->setVisible(!model_.accessibilityGranted());
  launchAtLogin_->setChecked(model_.launchAtLogin());

  pinBadge_->setText(model_.hasPin() ? "비밀번호 설정됨 ✓" : "비밀번호 미설정 ⚠");
  // The object name selects the green or the amber rule in the style sheet. As with the banner,
  // the new name takes effect only after the repolish below.
  pinBadge_->setObjectName(model_.hasPin() ? "badgeOk" : "badgeWarn");
  pinBadge_->style()->unpolish(pinBadge_);
  pinBadge_->style()->polish(pinBadge_);
  // Typing updates the model, which can lead back here. Setting the text while the field has focus
  // would move the cursor to the end in the middle of an edit.
  if (!deviceName_->hasFocus()) deviceName_->setText(qs(model_.deviceName()));
  pinInput_->setPlaceholderText(model_.hasPin() ? "새 6자리 숫자" : "6자리 숫자 입력");

  // The presence of an account name alone decides the page, and the name is dereferenced only when
  // it is there.
  const bool linked = model_.linkedAccountName().has_value();
  accountPages_->setCurrentIndex(linked ? 1 : 0);
  if (linked) linkedAccount_->setText("연결된 계정: " + qs(*model_.linkedAccountName()));
  // button() returns null for an id that was never added, so the model's tab has to be 0 or 1.
  authTabs_->button(model_.authTab())->setChecked(true);
  authPages_->setCurrentIndex(model_.authTab());
  claim_->setText(model_.isBusy() ? "확인 중..." : "1초 등록");
  // Disabled while the model is busy, so a second claim or login cannot be started from here
  // before the first one ends.
  claim_->setEnabled(!model_.isBusy());
  for (QPushButton* button : providerButtons_) button->setEnabled(!model_.isBusy());
  // Compares with the address last shown, not with the field's text, so an unsaved entry survives
  // unrelated renders. If "A" was shown and the user types "B", a busy change finds "A" still in
  // the model and leaves "B" alone; once the model moves to "C", the field is replaced.
  if (const QString relay = qs(model_.relayAddress()); relay != relayShown_) {
    relayShown_ = relay;
    relayUrl_->setText(relay);
  }
  relaySave_->setText(model_.relayCheckBusy() ? "확인 중..." : "확인 후 저장");
  // Also blocked while a claim or login keeps the model busy, not just during the relay's own
  // check.
  relaySave_->setEnabled(!model_.relayCheckBusy() && !model_.isBusy());
}

}  // namespace quorvex::host
