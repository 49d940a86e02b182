#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>

namespace quorvex::viewer {

// Every wait of the controller, so tests can shorten them.
struct LocalHostTimings {
  std::chrono::milliseconds pollInterval{3'000};
  std::chrono::milliseconds statusTimeout{4'000};
  // Any other one-shot run: the account sync alone may wait 12 s for its registration.
  std::chrono::milliseconds commandTimeout{30'000};
  std::chrono::milliseconds autoStartSettle{700};
  std::chrono::milliseconds restartStopSettle{450};
  std::chrono::milliseconds enableSettle{900};
  std::chrono::milliseconds stopSettle{400};
  std::chrono::milliseconds resetSettle{400};
};

// Where QuorvexHost lies: beside the running program (build tree and installed layout
// alike), else on the PATH; nothing when neither has it.
std::optional<QString> locateHostEngine(const QString& programPath, const QString& searchPath);
std::optional<QString> locateHostEngineForThisProgram();

// Makes this computer reachable by driving QuorvexHost through its command line only:
// reads its status every 3 s, links it to the signed-in account and sets its PIN, starts
// and stops its agent and asks for the permissions it needs. It starts the agent again
// when it stopped on its own (unless the user stopped it) and restarts it once when a
// permission was just granted. One for the whole program; `changed` after every change.
class LocalHostController : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* kStandbyOffText = "⏸ 호스트 대기 꺼짐";
  static constexpr const char* kEngineMissing = "내장 호스트 엔진 바이너리를 찾을 수 없습니다.";
  static constexpr const char* kFirstPinRequired = "최초 활성화 시 숫자 6자리 로컬 보안 PIN을 입력해 주세요.";
  static constexpr const char* kPinMustBeSixDigits = "보안 PIN은 숫자 6자리여야 합니다.";
  static constexpr const char* kLinkFailed = "호스트 기기 등록에 실패했습니다.";

  using EngineLocator = std::function<std::optional<QString>()>;
  // Called when an operation ends: the failure's text for the user, or nothing.
  using Completion = std::function<void(std::optional<QString> failure)>;

  explicit LocalHostController(EngineLocator locateEngine = locateHostEngineForThisProgram,
                               LocalHostTimings timings = {}, QObject* parent = nullptr);
  ~LocalHostController() override;

  // --- state, as the host last reported it ---
  bool isBusy() const { return isBusy_; }
  bool daemonRunning() const { return daemonRunning_; }
  bool isRemoteActive() const { return isRemoteActive_; }
  bool hasPin() const { return hasPin_; }
  bool screenCaptureGranted() const { return screenCaptureGranted_; }
  bool accessibilityGranted() const { return accessibilityGranted_; }
  const QString& deviceId() const { return deviceId_; }
  const QString& deviceName() const { return deviceName_; }
  const QString& statusText() const { return statusText_; }
  bool statusSeen() const { return statusSeen_; }
  bool userStopped() const { return userStopped_; }

  // --- operations ---
  void startMonitoring();
  bool isMonitoring() const { return pollTimer_.isActive(); }
  // Reads "--status-json"; `done` runs when the read ended (at once when one is in flight).
  void refreshStatus(std::function<void()> done = {});
  void syncAndEnableHost(const QString& accessToken, const QString& accountId, const QString& deviceName,
                         const QString& displayName, const std::optional<QString>& sixDigitPin, Completion done);
  void stopHostDaemon(bool silent, Completion done = {});
  void resetAndRequestMacPermissions(Completion done = {});
  void requestScreenCapturePermission(Completion done = {});
  void requestAccessibilityPermission(Completion done = {});
  std::optional<QString> resolveEngineExecutable() const;
  // The relay this viewer signed in to: linking hands it to the host ("--relay-url"), so the
  // host registers where the account lives. Empty leaves the host's own relay.
  void setRelayUrl(const QString& relayBase) { relayUrl_ = relayBase; }

 signals:
  void changed();

 private:
  struct RunOutcome {
    bool finished = false;  // exited normally within its time
    int exitCode = -1;
    QByteArray standardOutput;
  };
  using RunDone = std::function<void(RunOutcome)>;

  void runEngine(const QString& executable, const QStringList& arguments, const QByteArray& input,
                 std::chrono::milliseconds timeout, RunDone done);
  void startAgentDetached(const QString& executable, bool noPermissionPrompt);
  void applyStatus(const QByteArray& standardOutput);
  void autoReviveDaemonIfStopped(const QString& executable);
  void restartDaemonAfterPermissionGrant(const QString& executable);
  void requestPermission(const char* option, Completion done);
  void after(std::chrono::milliseconds delay, std::function<void()> then);
  void notify() { emit changed(); }

  EngineLocator locateEngine_;
  LocalHostTimings timings_;

  bool isBusy_ = false;
  bool daemonRunning_ = false;
  bool isRemoteActive_ = false;
  bool hasPin_ = false;
  bool screenCaptureGranted_ = true;
  bool accessibilityGranted_ = true;
  QString deviceId_;
  QString deviceName_;
  QString statusText_ = QString::fromUtf8(kStandbyOffText);

  QTimer pollTimer_;
  bool refreshing_ = false;
  bool statusSeen_ = false;
  bool restartInFlight_ = false;
  bool userStopped_ = false;
  QString relayUrl_;
};

// The PIN rules of enabling: nothing when `pin` (already trimmed) may be used.
std::optional<QString> checkLocalHostPin(const QString& pin, bool hostHasPin);

}  // namespace quorvex::viewer
