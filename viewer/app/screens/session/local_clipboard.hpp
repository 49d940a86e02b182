#pragma once

#include <QString>
#include <optional>

namespace quorvex::viewer {

// The viewer computer's clipboard, as plain text.
class LocalClipboard {
 public:
  virtual ~LocalClipboard() = default;
  // Nothing when the clipboard holds no text or cannot be read.
  virtual std::optional<QString> text() const = 0;
  virtual void setText(const QString& text) = 0;
};

// The system clipboard through Qt (on X11 the CLIPBOARD selection).
class SystemClipboard final : public LocalClipboard {
 public:
  std::optional<QString> text() const override;
  void setText(const QString& text) override;
};

}  // namespace quorvex::viewer
