#pragma once

#include <QByteArray>
#include <QImage>

namespace quorvex::viewer {

// `text` as a QR code (medium error correction, libqrencode), each module `moduleSize`
// pixels with a quiet zone of four modules; dark on white. A null image when the text
// does not fit a QR code.
QImage qrCodeImage(const QByteArray& text, int moduleSize = 4);

}  // namespace quorvex::viewer
