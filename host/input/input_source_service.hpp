#pragma once

#include <functional>
#include <string>

namespace quorvex::host {

// The host's keyboard input source (Korean or English). Used on the main thread only.
class InputSourceService {
 public:
  virtual ~InputSourceService() = default;

  // Identifier of the current keyboard input source; empty when there is none. A Korean
  // source's id contains "Korean" or "Hangul" in any letter case.
  virtual std::string currentSourceId() = 0;
  // Selects the Korean source, or the English one; does nothing when it is not installed.
  virtual void selectSource(bool korean) = 0;
  // Called on the main thread whenever the system's input source changes.
  virtual void setOnSourceChanged(std::function<void()> onChanged) = 0;
};

}  // namespace quorvex::host
