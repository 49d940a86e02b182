#pragma once

#include <QObject>
#include <filesystem>
#include <functional>

class QLocalServer;

namespace quorvex::host {

// Lets a second start of the tray agent bring the running one forward instead of starting
// another: the agent listens on a socket in the private config directory.
class AgentActivationChannel : public QObject {
  Q_OBJECT

 public:
  explicit AgentActivationChannel(const std::filesystem::path& configDir, QObject* parent = nullptr);

  // Starts listening; `onActivate` runs for every request.
  bool listen(std::function<void()> onActivate);

  // From another process: asks the running agent to come forward. False when none answers.
  static bool requestActivation(const std::filesystem::path& configDir);

 private:
  std::filesystem::path socketPath_;
  QLocalServer* server_ = nullptr;
};

}  // namespace quorvex::host
