#pragma once

#include <string>
#include <string_view>

namespace quorvex::viewer {

// What the machine says about itself. `answered` is false when the query itself failed;
// an answer may still carry empty texts.
struct HardwareQuery {
  bool answered = false;
  std::string platformUuid;
  std::string serialNumber;
};

// The machine facts the viewer's sealed file is bound to.
class HardwareIdentity {
 public:
  virtual ~HardwareIdentity() = default;
  virtual HardwareQuery query() const = 0;
};

// The text that enters the vault key: "uuid|serial", or "desktop-fallback" when the query
// failed or found neither.
std::string vaultHardwareText(const HardwareQuery& query);

inline constexpr std::string_view kHardwareFallbackText = "desktop-fallback";

}  // namespace quorvex::viewer
