#pragma once

#include <QObject>

#include "host/services/clipboard_service.hpp"

namespace quorvex::host {

// The X11 CLIPBOARD selection through Qt (needs a QGuiApplication). X has no change counter,
// so this one counts Qt's change signals while another program owns the selection; our
// own writes count once, when they are made.
class QtClipboardService final : public ClipboardService {
 public:
  QtClipboardService();
  ~QtClipboardService() override;

  std::int64_t changeCount() override { return changeCount_; }
  std::optional<std::string> readText() override;
  void writeText(const std::string& text) override;

 private:
  std::int64_t changeCount_ = 0;
  QObject context_;
};

}  // namespace quorvex::host
