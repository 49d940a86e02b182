/*
 * Paints a rounded panel with a vertical gradient, a border and a light line along its top, and
 * pads the layout placed on it. The hover handlers and setHighlighted store a flag and ask for a
 * repaint; paintEvent derives the look from the stored flags.
 */
#include "viewer/app/brand/brand_card.hpp"

#include <QLinearGradient>
#include <QEvent>
#include <QLayout>
#include <QPainter>

#include "viewer/app/brand/brand_palette.hpp"

namespace quorvex::viewer {
namespace {
constexpr double kCornerRadius = 16.0;
}

BrandCard::BrandCard(QWidget* parent) : QFrame(parent) { setAttribute(Qt::WA_TranslucentBackground); }

bool BrandCard::event(QEvent* event) {
  // Every card's content keeps the same distance from its edge (a style sheet would reset
  // the frame's own margins), set once its layout is there.
  if (!padded_ && layout() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show ||
                               event->type() == QEvent::Polish)) {
    // Set before the margins change, since that change can post another LayoutRequest. It also
    // makes the padding a one-time step, so margins given to the layout later are kept.
    padded_ = true;
    layout()->setContentsMargins(22, 20, 22, 20);
  }
  return QFrame::event(event);
}

void BrandCard::setHighlighted(bool highlighted) {
  highlighted_ = highlighted;
  update();
}

void BrandCard::setClickable(bool clickable) {
  clickable_ = clickable;
  setCursor(clickable ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void BrandCard::enterEvent(QEnterEvent*) {
  hovered_ = true;
  update();
}

void BrandCard::leaveEvent(QEvent*) {
  hovered_ = false;
  update();
}

void BrandCard::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The border is centred on this outline, so half of its widest stroke (1.5 / 2 = 0.75) must fit
  // inside the widget.
  const QRectF card = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
  QLinearGradient fill(card.topLeft(), card.bottomLeft());
  fill.setColorAt(0.0, palette::kCardTop);
  fill.setColorAt(1.0, palette::kCardBottom);
  // Hover is tracked on every card but lights only a clickable one.
  const bool lit = highlighted_ || (clickable_ && hovered_);
  painter.setPen(QPen(lit ? palette::kAccent : palette::kCardBorder, lit ? 1.5 : 1.0));
  painter.setBrush(fill);
  painter.drawRoundedRect(card, kCornerRadius, kCornerRadius);
  // A faint light along the top edge.
  QLinearGradient sheen(card.topLeft(), card.topRight());
  sheen.setColorAt(0.0, QColor(255, 255, 255, 0));
  sheen.setColorAt(0.5, QColor(255, 255, 255, 38));
  sheen.setColorAt(1.0, QColor(255, 255, 255, 0));
  painter.setPen(QPen(QBrush(sheen), 1));
  painter.drawLine(QPointF(card.left() + kCornerRadius, card.top() + 0.5), QPointF(card.right() - kCornerRadius, card.top() + 0.5));
}

}  // namespace quorvex::viewer
