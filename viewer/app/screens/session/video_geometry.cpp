/*
 * Fits a video picture into a canvas without distorting it.
 */
#include "viewer/app/screens/session/video_geometry.hpp"

namespace quorvex::viewer {

QRectF computeLetterboxedVideoRect(double width, double height, double aspect) {
  // The negated comparisons also refuse NaN.
  if (!(width > 0) || !(height > 0) || !(aspect > 0)) return QRectF();
  // On a 200×100 canvas, aspect 1 gives a 100×100 picture at x 50, and aspect 4 gives 200×50 at y
  // 25.
  if (aspect < width / height) {
    const double pictureWidth = aspect * height;
    return QRectF((width - pictureWidth) / 2, 0, pictureWidth, height);
  }
  const double pictureHeight = width / aspect;
  return QRectF(0, (height - pictureHeight) / 2, width, pictureHeight);
}

}  // namespace quorvex::viewer
