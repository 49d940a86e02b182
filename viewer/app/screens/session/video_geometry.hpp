#pragma once

#include <QRectF>

namespace quorvex::viewer {

// Where a picture of the given aspect (width / height) lies when it is fitted inside a
// canvas of the given size with its aspect kept ("contain"): centred, touching two opposite
// edges. The empty rectangle at the origin when any value is not above 0.
QRectF computeLetterboxedVideoRect(double width, double height, double aspect);

}  // namespace quorvex::viewer
