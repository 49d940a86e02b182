#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace quorvex::viewer {

// One key event the window captured for the remote computer: the W3C `code` of the physical
// key and its macOS virtual key code (the codes the host speaks), the modifiers held and
// whether it is an auto-repeat.
struct NativeDesktopKeyEvent {
  QString action = QStringLiteral("down");  // "down" or "up"
  QString code;                              // empty when the key has none
  std::optional<qint64> keyCode;
  bool meta = false;  // Command (Super on Linux)
  bool ctrl = false;
  bool alt = false;  // Option (Alt on Linux)
  bool shift = false;
  bool repeat = false;

  // Lenient: a missing or mistyped "action" reads "down", "code" empty, "keyCode" absent
  // (numbers are cut to integers), a flag true only when it is the boolean true.
  static NativeDesktopKeyEvent fromArguments(const QVariant& arguments);
  // The channel's map; "keyCode" only when present.
  QVariantMap toArguments() const;

  friend bool operator==(const NativeDesktopKeyEvent&, const NativeDesktopKeyEvent&) = default;
};

}  // namespace quorvex::viewer

Q_DECLARE_METATYPE(quorvex::viewer::NativeDesktopKeyEvent)
