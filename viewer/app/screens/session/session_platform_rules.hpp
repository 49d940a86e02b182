#pragma once

#include <string_view>

namespace quorvex::viewer {

// What a session offers and how it labels it, by the host's platform and this viewer's own.
// Every platform-dependent choice of the session screen is read from here.
struct SessionPlatformRules {
  bool hostIsMac = false;
  // The remote display chip and its preset menu.
  bool offersDisplayPresets = false;
  // The Command key becomes Control on its way to the host, and the switch for it is shown:
  // only a Mac viewer has a Command key that a non-Mac host would misread.
  bool offersCmdToCtrlMapping = false;
  // Control menu labels of the three remote shortcuts.
  std::string_view spotlightLabel;
  std::string_view taskManagerLabel;
  std::string_view appSwitchLabel;
};

SessionPlatformRules sessionPlatformRules(std::string_view hostPlatform, std::string_view viewerPlatform);

}  // namespace quorvex::viewer
