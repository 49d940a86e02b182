#include "viewer/app/screens/dialogs/brand_dialog.hpp"

#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QVBoxLayout>

#include "viewer/app/brand/brand_palette.hpp"
#include "viewer/app/screens/app_style.hpp"

namespace quorvex::viewer {

BrandDialog::BrandDialog(QWidget* parent, Placement placement, bool escapeCloses)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), placement_(placement), escapeCloses_(escapeCloses) {
  setModal(true);
  setAttribute(Qt::WA_TranslucentBackground);
  setStyleSheet(appStyleSheet());
  content_ = new QVBoxLayout(this);
  content_->setContentsMargins(28, 26, 28, 24);
  content_->setSpacing(12);
}

void BrandDialog::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(palette::kCardBorder, 1.2));
  painter.setBrush(QColor(0x14, 0x1c, 0x32));
  painter.drawRoundedRect(QRectF(rect()).adjusted(0.6, 0.6, -0.6, -0.6), 18, 18);
}

void BrandDialog::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Without a compositor a translucent window's corners come out black: cut them off.
  QPainterPath card;
  card.addRoundedRect(QRectF(rect()), 18, 18);
  setMask(QRegion(card.toFillPolygon().toPolygon()));
}

void BrandDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  place();
}

void BrandDialog::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && !escapeCloses_) return;
  QDialog::keyPressEvent(event);
}

void BrandDialog::place() {
  const QWidget* anchor = parentWidget() ? parentWidget()->window() : nullptr;
  if (!anchor) return;
  adjustSize();
  const QRect frame = anchor->frameGeometry();
  if (placement_ == Placement::bottomSheet) {
    resize(std::min(frame.width() - 40, 560), height());
    move(frame.center().x() - width() / 2, frame.bottom() - height() - 16);
  } else {
    move(frame.center() - QPoint(width() / 2, height() / 2));
  }
}

}  // namespace quorvex::viewer
