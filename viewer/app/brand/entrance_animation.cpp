/*
 * Fades a widget in by driving an opacity effect from 0 to 1. The widget owns the effect and the
 * effect owns the animation, so they all go together.
 */
#include "viewer/app/brand/entrance_animation.hpp"

#include <QGraphicsOpacityEffect>
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <QWidget>

namespace quorvex::viewer {

void animateEntrance(QWidget* widget, std::chrono::milliseconds delay, std::chrono::milliseconds duration) {
  auto* effect = new QGraphicsOpacityEffect(widget);
  effect->setOpacity(0.0);
  // Deletes any effect the widget had, so a second call replaces a running fade.
  widget->setGraphicsEffect(effect);
  auto* fade = new QPropertyAnimation(effect, "opacity", effect);
  fade->setStartValue(0.0);
  fade->setEndValue(1.0);
  fade->setDuration(static_cast<int>(duration.count()));
  fade->setEasingCurve(QEasingCurve::OutCubic);
  QPointer<QWidget> target(widget);
  QObject::connect(fade, &QPropertyAnimation::finished, widget, [target] {
    // A finished fade leaves nothing behind: effects cost on every repaint.
    if (target) target->setGraphicsEffect(nullptr);
  });
  // With the animation as context, a start due after its destruction is dropped.
  QTimer::singleShot(delay, fade, [fade] { fade->start(); });
}

}  // namespace quorvex::viewer
