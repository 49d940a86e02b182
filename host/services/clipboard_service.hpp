#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace quorvex::host {

// The system clipboard's plain text and a counter that changes with every write by any
// program. Used on the main thread only.
class ClipboardService {
 public:
  virtual ~ClipboardService() = default;
  virtual std::int64_t changeCount() = 0;
  // The plain text on the clipboard (UTF-8), or nothing when it holds no text.
  virtual std::optional<std::string> readText() = 0;
  // Replaces the clipboard's content with the text.
  virtual void writeText(const std::string& text) = 0;
};

}  // namespace quorvex::host
