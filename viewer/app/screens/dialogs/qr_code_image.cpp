/*
 * Encodes text with libqrencode and paints the resulting module grid into an image, shifted inward
 * by the quiet zone on each side.
 */
#include "viewer/app/screens/dialogs/qr_code_image.hpp"

#include <qrencode.h>

#include <QPainter>
#include <memory>

namespace quorvex::viewer {
namespace {
constexpr int kQuietZoneModules = 4;
}

QImage qrCodeImage(const QByteArray& text, int moduleSize) {
  const std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeString8bit(text.constData(), 0, QR_ECLEVEL_M), &QRcode_free);
  if (!code || moduleSize < 1) return {};
  const int modules = code->width;
  // The quiet zone counts twice, once per side: 21 modules at moduleSize 4 give (21 + 8) * 4 = 116
  // pixels, and module (0, 0) starts at pixel 16.
  const int side = (modules + 2 * kQuietZoneModules) * moduleSize;
  QImage image(side, side, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Qt::black);
  for (int y = 0; y < modules; ++y) {
    for (int x = 0; x < modules; ++x) {
      // The lowest bit of each module's byte says dark or light.
      if (code->data[y * modules + x] & 1) {
        painter.drawRect((x + kQuietZoneModules) * moduleSize, (y + kQuietZoneModules) * moduleSize, moduleSize, moduleSize);
      }
    }
  }
  return image;
}

}  // namespace quorvex::viewer
