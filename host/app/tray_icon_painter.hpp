#pragma once

#include <QIcon>

namespace quorvex::host {

// The product mark for the tray: a small rounded screen beside a disc with a ring cut out,
// in the idle colours or, while a remote session runs, the active ones.
QIcon productMarkIcon(bool remoteActive);

}  // namespace quorvex::host
