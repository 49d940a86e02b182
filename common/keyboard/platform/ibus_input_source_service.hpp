#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include <QString>

#include "common/keyboard/input_source_service.hpp"

namespace quorvex::keyboard {

class IBusEngineWatcher;

// The input source as IBus's global engine, over the daemon's own D-Bus: the id is the engine
// name ("hangul", "xkb:us::eng", ...). Changes come from the daemon's GlobalEngineChanged
// signal. Selecting waits (bounded) for the daemon, so the id read right after is the new one.
class IBusInputSourceService final : public InputSourceService {
 public:
  static constexpr const char* kKoreanEngine = "hangul";
  static constexpr const char* kEnglishEngine = "xkb:us::eng";
  static constexpr std::chrono::milliseconds kCallTimeout{3000};

  // Nothing when no IBus daemon answers at the address within the timeout.
  static std::unique_ptr<IBusInputSourceService> connect(const std::string& address,
                                                         std::chrono::milliseconds timeout);
  ~IBusInputSourceService() override;
  IBusInputSourceService(const IBusInputSourceService&) = delete;
  IBusInputSourceService& operator=(const IBusInputSourceService&) = delete;

  std::string currentSourceId() override;
  void selectSource(bool korean) override;
  void selectSourceId(const std::string& sourceId) override;
  void setOnSourceChanged(std::function<void()> onChanged) override;

 private:
  explicit IBusInputSourceService(QString connectionName);
  bool setGlobalEngine(const QString& name);

  const QString connectionName_;
  std::unique_ptr<IBusEngineWatcher> watcher_;
};

}  // namespace quorvex::keyboard
