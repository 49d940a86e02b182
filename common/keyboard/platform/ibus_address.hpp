#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvex::keyboard {

// What ibus-daemon writes to ~/.config/ibus/bus/<machine id>-<host>-<display number>.
struct IBusBusFile {
  std::string address;
  std::optional<long> daemonPid;
};

// Reads IBUS_ADDRESS= and IBUS_DAEMON_PID= lines; nothing when there is no address.
std::optional<IBusBusFile> parseIBusBusFile(std::string_view contents);

// The bus file's name for an X display name such as ":1", "host:0.0" or "" (taken as ":0").
std::string ibusBusFileName(std::string_view machineId, std::string_view displayName);

// The bus file's name for a Wayland display such as "wayland-0": ibus-daemon started in a
// Wayland session (GNOME's) names its file after WAYLAND_DISPLAY, whatever DISPLAY says.
std::string ibusWaylandBusFileName(std::string_view machineId, std::string_view waylandDisplay);

// The address of the running ibus-daemon: $IBUS_ADDRESS, else the bus file of this display
// (the given X display, else $WAYLAND_DISPLAY, else $DISPLAY, as ibus itself looks) when the
// daemon it names is alive. Nothing when neither holds.
std::optional<std::string> findIBusAddress(const std::optional<std::string>& displayName = std::nullopt);

}  // namespace quorvex::keyboard
