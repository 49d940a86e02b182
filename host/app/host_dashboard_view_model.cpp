#include "host_dashboard_view_model.hpp"

#include <QPointer>
#include <cctype>

#include "common/protocol/relay_endpoints.hpp"
#include "common/protocol/unicode_text.hpp"
#include "common/relay_client/relay_health_check.hpp"
#include "host/app/host_relay_setting.hpp"
#include "host/signaling/host_status_texts.hpp"

namespace quorvex::host {
namespace {

constexpr const char* kPinSaved = "6자리 비밀번호가 이 컴퓨터 내부에만 안전하게 저장되었습니다.";
// The code comes from a signed-in viewer ("다른 컴퓨터 등록"), not from a phone application.
constexpr const char* kPairingCodeHint =
    "다른 기기의 Quorvex에서 [다른 컴퓨터 등록]으로 발급한 기기 등록 코드(예: QX-XXXX-XXXX-XXXX)를 입력해 주세요.";
constexpr const char* kPairingDone = "내 계정에 이 컴퓨터가 안전하게 등록되었습니다!";
constexpr const char* kWebSignInDone = " 계정 연결 및 기기 등록이 완료되었습니다!";
constexpr const char* kUnlinked = "이 컴퓨터의 계정 연동이 해제되었습니다.";
// Linux has no Applications folder: the login item is an entry in the user's autostart folder.
constexpr const char* kLoginItemFailed =
    "로그인 시 자동 실행 설정은 ~/.config/autostart 폴더에 시작 항목을 만들 수 있어야 활성화할 수 있습니다.";
constexpr const char* kFallbackDeviceName = "My Linux PC";
constexpr const char* kRelayNotAnAddress =
    "릴레이 주소는 http:// 또는 https://로 시작하고 경로 없이 입력해 주세요 (예: https://relay.example.com).";
constexpr const char* kRelaySilent =
    " 에서 Quorvex 릴레이가 응답하지 않습니다. 주소와 포트, 릴레이가 실행 중인지 확인해 주세요.";
constexpr const char* kRelayKept = "릴레이 주소를 저장했습니다: ";
constexpr const char* kRelayRelink = " 이 릴레이에서 계정을 다시 연결해 주세요.";
constexpr std::chrono::milliseconds kRelayCheckTimeout{5'000};
constexpr const char* kLinkLost =
    "이 컴퓨터가 계정에서 빠졌습니다 (다른 기기에서 삭제되었거나 로그인이 만료됨). 아래 3번에서 다시 등록해 주세요.";
constexpr const char* kUnnamedAccount = "이름 없는 계정";

// Both values are required; a token without a device id, or the reverse, counts as not linked.
bool isLinked(const HostPersistedState& state) { return state.accessToken && state.deviceId; }

// What the window says while the agent is not trying to be online: the agent starts only
// with an account and a PIN, and reports nothing before it starts.
std::optional<std::string_view> offlineStatus(const HostPersistedState& state) {
  // With neither link nor PIN the text asks for the set-up, with only a PIN for the account, with
  // only a link for the PIN. With both there is no text here, and the agent's own reports are
  // shown.
  if (!isLinked(state)) return state.hasPinConfigured() ? kStatusAccountNeeded : kStatusSetupNeeded;
  if (!state.hasPinConfigured()) return kStatusPinNeeded;
  return std::nullopt;
}

std::string capitalizedFirst(std::string text) {
  // toupper is undefined for negative char values, hence the cast. Only the first byte changes:
  // "kakao" becomes "Kakao".
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

}  // namespace

HostDashboardViewModel::HostDashboardViewModel(Services services, std::chrono::milliseconds permissionRefresh,
                                               QObject* parent)
    : QObject(parent), services_(services) {
  screenCaptureGranted_ = services_.screenCapture.isGranted();
  accessibilityGranted_ = services_.accessibility.isTrusted();
  launchAtLogin_ = services_.loginItem.isEnabled();
  const HostPersistedState state = services_.store.state();
  deviceName_ = state.deviceName;
  hasPin_ = state.hasPinConfigured();
  adoptLinkState(state);
  if (const auto status = offlineStatus(state)) statusText_ = *status;

  connect(&services_.agent, &RemoteSignalingAgent::statusUpdated, this, &HostDashboardViewModel::setStatusText);
  connect(&services_.agent, &RemoteSignalingAgent::remoteActiveChanged, this, &HostDashboardViewModel::setRemoteActive);
  connect(&services_.agent, &RemoteSignalingAgent::accountChanged, this, &HostDashboardViewModel::syncFromStore);

  connect(&permTimer_, &QTimer::timeout, this, &HostDashboardViewModel::refreshPermissions);
  permTimer_.start(permissionRefresh);
}

void HostDashboardViewModel::setStatusText(const std::string& text) {
  statusText_ = text;
  emit changed();
}

void HostDashboardViewModel::setRemoteActive(bool active) {
  isRemoteActive_ = active;
  emit changed();
}

// Held in memory only: savePin writes the name to the store, and syncFromStore replaces it with
// the stored one.
void HostDashboardViewModel::setDeviceName(const std::string& name) {
  deviceName_ = name;
  emit changed();
}

void HostDashboardViewModel::setBackend(const HostBackendChoice& backend) {
  if (backend.name == backend_.name && backend.reason == backend_.reason) return;
  backend_ = backend;
  emit changed();
}

void HostDashboardViewModel::setAuthTab(int tab) {
  // The view uses this number as button id and page index, so anything but 1 becomes 0: both 2 and
  // -1 select the code tab.
  authTab_ = tab == 1 ? 1 : 0;
  emit changed();
}

void HostDashboardViewModel::dismissBanner() {
  bannerMessage_.reset();
  emit changed();
}

void HostDashboardViewModel::refreshPermissions() {
  const bool screen = services_.screenCapture.isGranted();
  const bool accessibility = services_.accessibility.isTrusted();
  // The timer calls this repeatedly; without a difference no signal goes out and the window is not
  // rendered again.
  if (screen == screenCaptureGranted_ && accessibility == accessibilityGranted_) return;
  screenCaptureGranted_ = screen;
  accessibilityGranted_ = accessibility;
  emit changed();
}

void HostDashboardViewModel::adoptLinkState(const HostPersistedState& state) {
  // A kept display name alone is no link: a refused sign-in clears only the token and device id.
  if (!isLinked(state)) {
    linkedAccountName_.reset();
    return;
  }
  // The display name comes first, then the account id, then a fixed text. Some value must always
  // be set here, because its presence is what the view and syncFromStore take as being linked.
  linkedAccountName_ = state.displayName ? *state.displayName : state.accountId.value_or(kUnnamedAccount);
}

void HostDashboardViewModel::syncFromStore() {
  const HostPersistedState state = services_.store.state();
  // Has to be read before adoptLinkState overwrites the name, or the loss of a link could not be
  // noticed.
  const bool wasLinked = linkedAccountName_.has_value();
  deviceName_ = state.deviceName;
  hasPin_ = state.hasPinConfigured();
  adoptLinkState(state);
  if (wasLinked && !linkedAccountName_) {
    // Lost from outside the window (device removed, sign-in refused): an old success banner
    // would contradict it. The window's own unlink replaces this banner right after.
    bannerMessage_ = kLinkLost;
    bannerIsError_ = true;
  }
  emit changed();
}

void HostDashboardViewModel::showBanner(const std::string& message, bool isError) {
  bannerMessage_ = message;
  bannerIsError_ = isError;
  emit changed();
}

void HostDashboardViewModel::connectAfterSetup() {
  // startOnlineLoop itself reports the set-up text when the token or device id is missing.
  services_.agent.startOnlineLoop();
}

std::string HostDashboardViewModel::deviceNameForLinking() const {
  // Trimming only tests for blankness. A field of three spaces falls through to the stored name,
  // and if that is blank too, to the fixed fallback.
  if (!trimUnicodeWhitespace(deviceName_).empty()) return deviceName_;
  // An emptied field registers the computer's own name.
  const std::string stored = services_.store.state().deviceName;
  return trimUnicodeWhitespace(stored).empty() ? std::string(kFallbackDeviceName) : stored;
}

void HostDashboardViewModel::savePin(const std::string& pin) {
  const std::string trimmedName(trimUnicodeWhitespace(deviceName_));
  // The name is saved before the PIN is checked, so it is kept even if the PIN is refused. A blank
  // field leaves the stored name as it was.
  if (!trimmedName.empty()) {
    services_.store.update([&](HostPersistedState& state) { state.deviceName = trimmedName; });
  }
  const auto saved = services_.store.configureSixDigitPin(pin);
  if (!saved) return showBanner(saved.error().description, true);
  syncFromStore();
  showBanner(kPinSaved, false);
  const HostPersistedState state = services_.store.state();
  // With a token the agent is started and reports its own status. Without one the state is not
  // linked, so offlineStatus supplies the text instead.
  if (state.accessToken) return connectAfterSetup();
  if (const auto status = offlineStatus(state)) setStatusText(std::string(*status));
}

void HostDashboardViewModel::finishLinking(const std::optional<Error>& error, const std::string& successMessage) {
  // Cleared before either outcome, so the signal sent by the banner also unlocks the linking
  // buttons.
  isBusy_ = false;
  if (error) return showBanner(error->description, true);
  syncFromStore();
  connectAfterSetup();
  showBanner(successMessage, false);
}

void HostDashboardViewModel::claimCode(const std::string& code) {
  const std::string trimmed(trimUnicodeWhitespace(code));
  // Returns before the busy flag is set; no request starts here, so no callback would come to
  // clear it.
  if (trimmed.empty()) return showBanner(kPairingCodeHint, true);
  isBusy_ = true;
  emit changed();
  QPointer<HostDashboardViewModel> self(this);
  services_.agent.accountLinker().claimPairingCode(trimmed, deviceNameForLinking(), [self](std::optional<Error> error) {
    if (self) self->finishLinking(error, kPairingDone);
  });
}

void HostDashboardViewModel::startWebOAuth(const std::string& provider) {
  isBusy_ = true;
  emit changed();
  QPointer<HostDashboardViewModel> self(this);
  services_.agent.accountLinker().signInViaWebBridge(
      provider, deviceNameForLinking(), [self, provider](std::optional<Error> error) {
        if (self) self->finishLinking(error, capitalizedFirst(provider) + kWebSignInDone);
      });
}

void HostDashboardViewModel::unlinkAccount() {
  services_.agent.unlinkAccount();
  syncFromStore();
  showBanner(kUnlinked, false);
}

std::string HostDashboardViewModel::relayAddress() const {
  const HostPersistedState state = services_.store.state();
  // Worked out anew on each call from the stored addresses and the environment, so the window
  // shows the relay in effect, which need not be the stored one.
  return effectiveRelayEndpoints({state.serverHttpBase, state.serverWsUrl}, processEnvironment).serverHttpBase;
}

void HostDashboardViewModel::chooseRelay(const std::string& typed) {
  // Linking in progress also blocks a move, since its result would belong to the relay being left.
  if (relayCheckBusy_ || isBusy_) return;
  const auto relay = normalizedRelayUrl(typed);
  if (!relay) return showBanner(kRelayNotAnAddress, true);
  relayCheckBusy_ = true;
  emit changed();
  relay_client::checkRelayHealth(relayCheck_, QString::fromStdString(*relay), kRelayCheckTimeout,
                                 [this, relay = *relay](bool isRelay) {
    relayCheckBusy_ = false;
    // Nothing has been stored at this point, so a silent address leaves the old relay and the
    // account link in place.
    if (!isRelay) return showBanner(relay + kRelaySilent, true);
    const HostPersistedState before = services_.store.state();
    // Saving the address already stored keeps the account. Moving from A to B ends the link if
    // there is a token, and otherwise only stores B.
    const bool relink = before.serverHttpBase != relay && before.accessToken.has_value();
    // The account link belongs to the old relay: end it there before moving.
    if (relink) services_.agent.unlinkAccount();
    keepHostRelayUrl(services_.store, relay);
    syncFromStore();
    // Comes last because syncFromStore may just have put up the lost-link banner after the unlink
    // above.
    showBanner(kRelayKept + relay + (relink ? kRelayRelink : ""), false);
  });
}

void HostDashboardViewModel::toggleLaunchAtLogin(bool enabled) {
  const bool ok = services_.loginItem.setEnabled(enabled);
  // Reads the real setting back instead of assuming the requested one, so after a failure the
  // checkbox returns to what is actually in place.
  launchAtLogin_ = services_.loginItem.isEnabled();
  if (!ok) return showBanner(kLoginItemFailed, true);
  emit changed();
}

void HostDashboardViewModel::requestScreenCapture() {
  services_.screenCapture.request();
  // Covers an answer that is known at once; a later change is picked up by refreshPermissions.
  screenCaptureGranted_ = services_.screenCapture.isGranted();
  emit changed();
}

void HostDashboardViewModel::requestAccessibility() {
  services_.accessibility.request();
  accessibilityGranted_ = services_.accessibility.isTrusted();
  emit changed();
}

// Leaves isRemoteActive_ alone: the block button disappears when the agent reports through
// onRemoteActiveChanged that the session has ended.
void HostDashboardViewModel::cutActiveRemote() { services_.agent.disconnectActiveRemoteViewer(); }

}  // namespace quorvex::host
