#pragma once

#include <QtGlobal>

namespace quorvex::viewer {

// This program is always a desktop viewer. Behaviour meant for Mac viewers only (reading
// Command as the remote's Control for hosts that are not Macs) follows kIsMacViewer, which
// is false on Linux: there the Control key already is Control.
inline constexpr bool kIsDesktopViewer = true;
#ifdef Q_OS_MACOS
inline constexpr bool kIsMacViewer = true;
#else
inline constexpr bool kIsMacViewer = false;
#endif

}  // namespace quorvex::viewer
