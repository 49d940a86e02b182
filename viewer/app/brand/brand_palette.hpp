/*
 * Holds the theme's colours as inline constants, so every source that includes this header refers
 * to the same objects and a changed value reaches them all. Painters that need transparency set
 * the alpha on a copy.
 */
#pragma once

#include <QColor>

namespace quorvex::viewer::palette {

// The dark theme every screen shares.
inline const QColor kBackdropTop(0x0b, 0x10, 0x20);
inline const QColor kBackdropBottom(0x17, 0x22, 0x3f);
inline const QColor kCardTop(0x1a, 0x24, 0x40);
inline const QColor kCardBottom(0x12, 0x1a, 0x30);
inline const QColor kCardBorder(0x2c, 0x3a, 0x62);
inline const QColor kAccent(0x5b, 0x8d, 0xff);
inline const QColor kAccentSoft(0x8f, 0xb1, 0xff);
inline const QColor kOnline(0x2f, 0xd0, 0x7a);
inline const QColor kOffline(0x7d, 0x86, 0x9c);
inline const QColor kWarning(0xff, 0xa7, 0x3d);
inline const QColor kText(0xf2, 0xf5, 0xff);
inline const QColor kTextMuted(0xa9, 0xb4, 0xd0);

}  // namespace quorvex::viewer::palette
