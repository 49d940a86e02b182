/*
 * Draws its text with a gradient pen whose bright spot follows a looping animation. Each new value
 * asks for a repaint, which builds the gradient again at the current position.
 */
#include "viewer/app/brand/shimmer_label.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <algorithm>

#include "viewer/app/brand/brand_palette.hpp"

namespace quorvex::viewer {
namespace {
constexpr int kSweepPeriodMs = 1'800;
}

ShimmerLabel::ShimmerLabel(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
  setAttribute(Qt::WA_TranslucentBackground);
  // Runs 0.3 past both ends, more than the light's half-width of 0.15, so the loop restarts while
  // the text is evenly muted.
  sweep_.setStartValue(-0.3);
  sweep_.setEndValue(1.3);
  sweep_.setDuration(kSweepPeriodMs);
  sweep_.setLoopCount(-1);
  connect(&sweep_, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
}

void ShimmerLabel::setText(const QString& text) {
  text_ = text;
  // The size hint depends on the text, so the layout has to ask for it again.
  updateGeometry();
  update();
}

QSize ShimmerLabel::sizeHint() const {
  const QFontMetrics metrics(font());
  return {metrics.horizontalAdvance(text_) + 4, metrics.height() + 4};
}

void ShimmerLabel::showEvent(QShowEvent*) { sweep_.start(); }

void ShimmerLabel::hideEvent(QHideEvent*) { sweep_.stop(); }

void ShimmerLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const double position = sweep_.currentValue().isValid() ? sweep_.currentValue().toDouble() : -1.0;
  QLinearGradient light(rect().topLeft(), rect().topRight());
  // Gradient stops must lie within 0 to 1. A later stop replaces one at the same place: at -0.3
  // all three land on 0 and the muted one wins.
  const auto at = [](double x) { return std::clamp(x, 0.0, 1.0); };
  light.setColorAt(0.0, palette::kTextMuted);
  light.setColorAt(at(position - 0.15), palette::kTextMuted);
  light.setColorAt(at(position), palette::kText);
  light.setColorAt(at(position + 0.15), palette::kTextMuted);
  light.setColorAt(1.0, palette::kTextMuted);
  painter.setPen(QPen(QBrush(light), 1));
  painter.setFont(font());
  painter.drawText(rect(), Qt::AlignCenter, text_);
}

}  // namespace quorvex::viewer
