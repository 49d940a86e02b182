/*
 * Converts key events between the loosely typed map that crosses the desktop window channel and a
 * typed struct. Reading goes through small helpers that check the stored type before converting,
 * so a bad entry falls back to a default and never rejects the whole event. Writing uses the same
 * key names.
 */
#include "native_desktop_key_event.hpp"

#include <cmath>
#include <limits>

#include "viewer/app/channel/desktop_window_channel.hpp"

namespace quorvex::viewer {
namespace {

namespace key = desktop_window::key;

// The type check comes first because QVariant would also turn numbers and strings into a bool.
bool isTrue(const QVariant& value) { return value.typeId() == QMetaType::Bool && value.toBool(); }

std::optional<QString> text(const QVariant& value) {
  if (value.typeId() != QMetaType::QString) return std::nullopt;
  return value.toString();
}

std::optional<qint64> integer(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
      return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong:
      // Larger unsigned values would turn negative in the signed result, so they count as no
      // integer.
      if (value.toULongLong() > static_cast<qulonglong>(std::numeric_limits<qint64>::max())) return std::nullopt;
      return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: {
      // Truncation goes toward zero: 12.9 gives 12 and -12.9 gives -12.
      const double number = std::trunc(value.toDouble());
      // Beyond the 64-bit range (or not a number) there is no integer to take.
      if (!std::isfinite(number) || number < -9.2e18 || number > 9.2e18) return std::nullopt;
      return static_cast<qint64>(number);
    }
    default:
      return std::nullopt;
  }
}

}  // namespace

NativeDesktopKeyEvent NativeDesktopKeyEvent::fromArguments(const QVariant& arguments) {
  NativeDesktopKeyEvent event;
  if (arguments.typeId() != QMetaType::QVariantMap) return event;
  const QVariantMap map = arguments.toMap();
  // A missing entry yields an invalid QVariant, which fails the same type checks as a mistyped
  // one.
  if (const auto action = text(map.value(key::kAction))) event.action = *action;
  event.code = text(map.value(key::kCode)).value_or(QString());
  event.keyCode = integer(map.value(key::kKeyCode));
  event.meta = isTrue(map.value(key::kMeta));
  event.ctrl = isTrue(map.value(key::kCtrl));
  event.alt = isTrue(map.value(key::kAlt));
  event.shift = isTrue(map.value(key::kShift));
  event.repeat = isTrue(map.value(key::kRepeat));
  return event;
}

QVariantMap NativeDesktopKeyEvent::toArguments() const {
  QVariantMap map{
      {key::kAction, action}, {key::kCode, code},   {key::kMeta, meta},     {key::kCtrl, ctrl},
      {key::kAlt, alt},       {key::kShift, shift}, {key::kRepeat, repeat},
  };
  // Stored as a 64-bit integer, one of the types integer() accepts when the map is read back.
  if (keyCode) map.insert(key::kKeyCode, QVariant::fromValue<qlonglong>(*keyCode));
  return map;
}

}  // namespace quorvex::viewer
