/*
 * Controls the host engine by running it as a child process and mirrors its reported status in
 * member fields. One-shot commands go through runEngine, which calls back once the process ends,
 * while the long-running agent is started detached. A timer polls the status; applyStatus stores
 * each report and may start or restart the agent. User operations chain command, settling delay
 * and status read, with isBusy_, userStopped_ and restartInFlight_ keeping the automatic starts
 * from interfering. Everything is asynchronous and runs on the controller's event loop.
 */
#include "viewer/app/screens/local_host/local_host_controller.hpp"

#include <QDir>
#include <QFileInfo>
#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QSysInfo>
#include <memory>
#include <nlohmann/json.hpp>

namespace quorvex::viewer {
namespace {

using Json = nlohmann::json;

constexpr const char* kEngineName = "QuorvexHost";

bool isExecutableFile(const QString& path) {
  const QFileInfo info(path);
  return info.exists() && info.isFile() && info.isExecutable();
}

// A missing key or a value of another type gives the fallback, so an incomplete report does not
// throw. flagOr works the same way: a numeric 1 is not a boolean and also gives the fallback.
QString textOr(const Json& status, const char* key, const QString& fallback) {
  const auto found = status.find(key);
  return found != status.end() && found->is_string() ? QString::fromStdString(found->get<std::string>()) : fallback;
}

bool flagOr(const Json& status, const char* key, bool fallback) {
  const auto found = status.find(key);
  return found != status.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

bool isSixDigitNumber(const QString& pin) {
  if (pin.size() != 6) return false;
  bool parsed = false;
  pin.toInt(&parsed);
  return parsed;
}

}  // namespace

std::optional<QString> locateHostEngine(const QString& programPath, const QString& searchPath) {
  if (!programPath.isEmpty()) {
    // The program's own place, with links resolved (a link to it elsewhere does not count).
    const QFileInfo program(programPath);
    // canonicalFilePath() is empty when the file does not exist; the absolute path then still
    // gives a directory to look in.
    const QString resolved = program.canonicalFilePath().isEmpty() ? program.absoluteFilePath() : program.canonicalFilePath();
    const QString beside = QFileInfo(resolved).dir().filePath(kEngineName);
    if (isExecutableFile(beside)) return beside;
  }
  const QStringList directories = searchPath.split(QDir::listSeparator(), Qt::SkipEmptyParts);
  const QString onPath = QStandardPaths::findExecutable(kEngineName, directories);
  if (!onPath.isEmpty()) return onPath;
  return std::nullopt;
}

std::optional<QString> locateHostEngineForThisProgram() {
  return locateHostEngine(QCoreApplication::applicationFilePath(), qEnvironmentVariable("PATH"));
}

// The stored PIN decides which rule applies. "123" gives kFirstPinRequired when the host has no
// PIN and kPinMustBeSixDigits when it has one; an empty PIN passes only in the second case, where
// the existing one stays in use.
std::optional<QString> checkLocalHostPin(const QString& pin, bool hostHasPin) {
  if (!hostHasPin && pin.size() != 6) return QString::fromUtf8(LocalHostController::kFirstPinRequired);
  if (!pin.isEmpty() && !isSixDigitNumber(pin)) return QString::fromUtf8(LocalHostController::kPinMustBeSixDigits);
  return std::nullopt;
}

LocalHostController::LocalHostController(EngineLocator locateEngine, LocalHostTimings timings, QObject* parent)
    : QObject(parent), locateEngine_(std::move(locateEngine)), timings_(timings) {
  // Only connects the timer; no engine runs until startMonitoring or another operation is called.
  connect(&pollTimer_, &QTimer::timeout, this, [this] { refreshStatus(); });
}

LocalHostController::~LocalHostController() = default;

std::optional<QString> LocalHostController::resolveEngineExecutable() const {
  // The locator is asked anew for each operation, so an engine that appears or disappears while
  // the program runs is noticed.
  return locateEngine_ ? locateEngine_() : std::nullopt;
}

void LocalHostController::after(std::chrono::milliseconds delay, std::function<void()> then) {
  // With this object as context, a pending step is dropped when the controller is destroyed, so
  // callbacks may capture `this`.
  QTimer::singleShot(delay, this, std::move(then));
}

// --- child processes ---

void LocalHostController::runEngine(const QString& executable, const QStringList& arguments, const QByteArray& input,
                                    std::chrono::milliseconds timeout, RunDone done) {
  auto* process = new QProcess(this);
  process->setProgram(executable);
  process->setArguments(arguments);
  process->setProcessChannelMode(QProcess::SeparateChannels);
  // Discarding the error stream leaves only standard output to be read, which the callers parse as
  // JSON.
  process->setStandardErrorFile(QProcess::nullDevice());
  // Both signal handlers share this callback; whichever ends the run first empties it, so `done`
  // runs at most once.
  auto finish = std::make_shared<RunDone>(std::move(done));
  auto timedOut = std::make_shared<bool>(false);
  auto end = [process, finish](RunOutcome outcome) {
    if (!*finish) return;
    RunDone callback = std::move(*finish);
    *finish = nullptr;
    // The process is still emitting a signal here, so it is deleted later from the event loop and
    // not at once.
    process->deleteLater();
    callback(std::move(outcome));
  };
  connect(process, &QProcess::finished, this, [process, end, timedOut](int exitCode, QProcess::ExitStatus status) {
    RunOutcome outcome;
    // The timeout flag is checked as well as the exit status, so a run stopped by the timer counts
    // as unfinished however the platform reports the kill.
    outcome.finished = status == QProcess::NormalExit && !*timedOut;
    outcome.exitCode = exitCode;
    outcome.standardOutput = process->readAllStandardOutput();
    end(std::move(outcome));
  });
  connect(process, &QProcess::errorOccurred, this, [end](QProcess::ProcessError error) {
    // A process that failed to start emits no finished signal, so the run must end here. Other
    // errors are left to the finished handler.
    if (error == QProcess::FailedToStart) end(RunOutcome{});
  });
  // The timer belongs to the process, so it lapses if the run ends and the process is deleted
  // first.
  QTimer::singleShot(timeout, process, [process, timedOut] {
    *timedOut = true;
    process->kill();
  });
  process->start(QIODevice::ReadWrite);
  if (!input.isEmpty()) process->write(input);
  // Closing the channel after the queued input gives the engine an end of file, so it does not
  // wait for more.
  process->closeWriteChannel();
}

void LocalHostController::startAgentDetached(const QString& executable, bool noPermissionPrompt) {
  // The agent outlives the viewer; nobody reads what it prints.
  QProcess agent;
  agent.setProgram(executable);
  // Automatic starts suppress permission prompts; the start after the user enables the host allows
  // them.
  agent.setArguments(noPermissionPrompt ? QStringList{"--daemon", "--no-permission-prompt"} : QStringList{"--daemon"});
  agent.setStandardInputFile(QProcess::nullDevice());
  agent.setStandardOutputFile(QProcess::nullDevice());
  agent.setStandardErrorFile(QProcess::nullDevice());
  agent.startDetached();
}

// --- status ---

void LocalHostController::startMonitoring() {
  // The timer first fires after a full interval, so one read is made right away.
  refreshStatus();
  pollTimer_.start(timings_.pollInterval);
}

void LocalHostController::refreshStatus(std::function<void()> done) {
  // One status read at a time. A caller that arrives during a read gets `done` at once and sees
  // the values of the previous report.
  if (refreshing_) {
    if (done) done();
    return;
  }
  const auto executable = resolveEngineExecutable();
  if (!executable) {
    notify();
    if (done) done();
    return;
  }
  refreshing_ = true;
  runEngine(*executable, {"--status-json"}, {}, timings_.statusTimeout,
            [this, executable = *executable, done = std::move(done)](RunOutcome outcome) {
              // Cleared before `done`, which may ask for another read; with the flag still set,
              // that read would be skipped.
              refreshing_ = false;
              // A late, failed or empty answer changes nothing.
              if (outcome.finished && outcome.exitCode == 0 && !outcome.standardOutput.trimmed().isEmpty()) {
                applyStatus(outcome.standardOutput.trimmed());
              }
              if (done) done();
            });
}

void LocalHostController::applyStatus(const QByteArray& standardOutput) {
  const Json status = Json::parse(standardOutput.constData(), standardOutput.constData() + standardOutput.size(),
                                  nullptr, false);
  // With exceptions turned off, invalid JSON gives a discarded value, which is not an object, so
  // the last known state stays.
  if (!status.is_object()) return;
  const bool screenWas = screenCaptureGranted_;
  const bool accessibilityWas = accessibilityGranted_;
  deviceId_ = textOr(status, "deviceId", QString());
  deviceName_ = textOr(status, "deviceName", QString());
  hasPin_ = flagOr(status, "hasPin", false);
  // A permission that is not reported counts as granted, whereas a missing daemonRunning below
  // counts as stopped.
  screenCaptureGranted_ = flagOr(status, "screenCaptureGranted", true);
  accessibilityGranted_ = flagOr(status, "accessibilityGranted", true);
  daemonRunning_ = flagOr(status, "daemonRunning", false);
  statusText_ = textOr(status, "statusText", QString::fromUtf8(kStandbyOffText));
  isRemoteActive_ = flagOr(status, "isRemoteActive", false);

  // A grant is a change from false to true between two reports, for example refused at one poll
  // and allowed at the next. The first report only sets the baseline.
  const bool justGranted =
      statusSeen_ && ((!screenWas && screenCaptureGranted_) || (!accessibilityWas && accessibilityGranted_));
  statusSeen_ = true;

  const auto executable = resolveEngineExecutable();
  // An active remote session is not interrupted for a restart.
  if (executable && justGranted && daemonRunning_ && !isRemoteActive_ && !restartInFlight_) {
    restartInFlight_ = true;
    // Revival needs a PIN and is held back after a user stop, during a user operation and while
    // another start is settling. Without the last check, each poll could launch one more agent.
    restartDaemonAfterPermissionGrant(*executable);
  } else if (executable && !userStopped_ && hasPin_ && !daemonRunning_ && !isBusy_ && !restartInFlight_) {
    restartInFlight_ = true;
    autoReviveDaemonIfStopped(*executable);
  }
  notify();
}

void LocalHostController::autoReviveDaemonIfStopped(const QString& executable) {
  startAgentDetached(executable, true);
  after(timings_.autoStartSettle, [this] {
    // Cleared only after the settling time, so polls in between do not start a second agent, and
    // before the read, so its report can trigger a new attempt if the agent is still down.
    restartInFlight_ = false;
    refreshStatus();
  });
}

void LocalHostController::restartDaemonAfterPermissionGrant(const QString& executable) {
  // restartInFlight_ stays set through the whole chain: the stop command, 450 ms, the start and
  // another 700 ms with the default timings. The start follows whatever the stop command returned.
  runEngine(executable, {"--stop-daemon"}, {}, timings_.commandTimeout, [this, executable](RunOutcome) {
    after(timings_.restartStopSettle, [this, executable] {
      startAgentDetached(executable, true);
      after(timings_.autoStartSettle, [this] {
        restartInFlight_ = false;
        refreshStatus();
      });
    });
  });
}

// --- user operations ---

void LocalHostController::syncAndEnableHost(const QString& accessToken, const QString& accountId,
                                            const QString& deviceName, const QString& displayName,
                                            const std::optional<QString>& sixDigitPin, Completion done) {
  const auto executable = resolveEngineExecutable();
  // Early refusals are posted to the event loop, so `done` does not run before this call has
  // returned.
  const auto fail = [this, done](QString message) {
    after(std::chrono::milliseconds(0), [done, message] {
      if (done) done(message);
    });
  };
  if (!executable) return fail(QString::fromUtf8(kEngineMissing));
  const QString pin = sixDigitPin.value_or(QString()).trimmed();
  // hasPin_ comes from the last report and is false before the first one, so a PIN is required
  // until a status has been read.
  if (auto refused = checkLocalHostPin(pin, hasPin_)) return fail(*refused);

  isBusy_ = true;
  // Enabling cancels an earlier user stop, so automatic revival works again.
  userStopped_ = false;
  notify();

  QString name = deviceName.trimmed();
  // The name falls back from the caller's value to the one the host reported, then to the
  // machine's host name.
  if (name.isEmpty()) name = deviceName_;
  if (name.isEmpty()) name = QSysInfo::machineHostName();
  Json payload{{"accessToken", accessToken.toStdString()},
               {"accountId", accountId.toStdString()},
               {"displayName", displayName.toStdString()},
               {"deviceName", name.toStdString()}};
  if (!pin.isEmpty()) payload["pin"] = pin.toStdString();
  // The token and PIN travel over standard input, because command-line arguments can be seen in
  // process listings.
  QByteArray input = QByteArray::fromStdString(payload.dump()) + '\n';
  payload.clear();

  const auto finish = [this, done](std::optional<QString> failure) {
    isBusy_ = false;
    notify();
    if (done) done(std::move(failure));
  };
  QStringList arguments{"--sync-auth-stdin"};
  if (!relayUrl_.isEmpty()) arguments = QStringList{"--relay-url", relayUrl_, "--sync-auth-stdin"};
  runEngine(*executable, arguments, input, timings_.commandTimeout,
            [this, executable = *executable, finish](RunOutcome outcome) {
              if (!outcome.finished || outcome.exitCode != 0) {
                // The engine's own message is preferred: {"error":"x"} shows x, an error of
                // another type is shown as JSON text, and a null error or unreadable output leaves
                // kLinkFailed.
                const QByteArray answer = outcome.standardOutput.trimmed();
                const Json refusal = Json::parse(answer.constData(), answer.constData() + answer.size(), nullptr, false);
                QString message = QString::fromUtf8(kLinkFailed);
                if (refusal.is_object()) {
                  const auto error = refusal.find("error");
                  if (error != refusal.end() && !error->is_null()) {
                    message = error->is_string() ? QString::fromStdString(error->get<std::string>())
                                                 : QString::fromStdString(error->dump());
                  }
                }
                return finish(message);
              }
              // The silent stop leaves isBusy_ and userStopped_ alone, so the operation stays busy
              // until `finish` and the gap between stop and start does not trigger a revival.
              stopHostDaemon(true, [this, executable, finish](std::optional<QString>) {
                startAgentDetached(executable, false);
                after(timings_.enableSettle, [this, finish] { refreshStatus([finish] { finish(std::nullopt); }); });
              });
            });
  // Must follow runEngine, which has already passed the bytes to the process; clearing them
  // earlier would send zeros.
  input.fill('\0');
}

void LocalHostController::stopHostDaemon(bool silent, Completion done) {
  if (!silent) {
    // Set before the status read below, since that report could otherwise find the agent stopped
    // and start it again.
    userStopped_ = true;
    isBusy_ = true;
    notify();
  }
  const auto finish = [this, silent, done](std::optional<QString> failure) {
    if (!silent) {
      isBusy_ = false;
      notify();
    }
    if (done) done(std::move(failure));
  };
  refreshStatus([this, finish] {
    const auto executable = resolveEngineExecutable();
    if (!executable) return finish(QString::fromUtf8(kEngineMissing));
    runEngine(*executable, {"--stop-daemon"}, {}, timings_.commandTimeout, [this, finish](RunOutcome) {
      // The agent gets time to exit before the read, so the final report shows its state after the
      // stop.
      after(timings_.stopSettle, [this, finish] { refreshStatus([finish] { finish(std::nullopt); }); });
    });
  });
}

void LocalHostController::resetAndRequestMacPermissions(Completion done) {
  const auto executable = resolveEngineExecutable();
  if (!executable) {
    if (done) after(std::chrono::milliseconds(0), [done] { done(std::nullopt); });
    return;
  }
  isBusy_ = true;
  notify();
  runEngine(*executable, {"--reset-tcc-permissions"}, {}, timings_.commandTimeout, [this, done](RunOutcome) {
    after(timings_.resetSettle, [this, done] {
      refreshStatus([this, done] {
        // Busy ends only after the status has been read again, so listeners see the new permission
        // state together with the released controls.
        isBusy_ = false;
        notify();
        if (done) done(std::nullopt);
      });
    });
  });
}

// Shared path of both permission requests: run the option, then read the status so the answer
// reaches the fields. It leaves isBusy_ alone, and with no engine `done` is still called, from the
// event loop.
void LocalHostController::requestPermission(const char* option, Completion done) {
  const auto executable = resolveEngineExecutable();
  if (!executable) {
    if (done) after(std::chrono::milliseconds(0), [done] { done(std::nullopt); });
    return;
  }
  runEngine(*executable, {QString::fromLatin1(option)}, {}, timings_.commandTimeout, [this, done](RunOutcome) {
    refreshStatus([done] {
      if (done) done(std::nullopt);
    });
  });
}

void LocalHostController::requestScreenCapturePermission(Completion done) {
  requestPermission("--request-screen-capture", std::move(done));
}

void LocalHostController::requestAccessibilityPermission(Completion done) {
  requestPermission("--request-accessibility", std::move(done));
}

}  // namespace quorvex::viewer
