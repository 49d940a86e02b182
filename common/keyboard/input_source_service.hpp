#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvex::keyboard {

// A source id is Korean when it contains "Korean" or "Hangul" in any letter case.
bool isKoreanSourceId(std::string_view sourceId);

// The computer's keyboard input source (Korean or English). Used on the main thread only.
class InputSourceService {
 public:
  virtual ~InputSourceService() = default;

  // Identifier of the current keyboard input source; empty when there is none.
  virtual std::string currentSourceId() = 0;
  // Selects the Korean source, or the English one; does nothing when it is not installed.
  virtual void selectSource(bool korean) = 0;
  // Selects the source with exactly this id (one that currentSourceId gave earlier); does
  // nothing when it is gone. Sources that cannot name every id fall back to the language.
  virtual void selectSourceId(const std::string& sourceId) { selectSource(isKoreanSourceId(sourceId)); }
  // Called on the main thread whenever the system's input source changes.
  virtual void setOnSourceChanged(std::function<void()> onChanged) = 0;
};

}  // namespace quorvex::keyboard
