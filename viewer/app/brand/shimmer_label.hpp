#pragma once

#include <QVariantAnimation>
#include <QWidget>

namespace quorvex::viewer {

// A line of text with a light that glides across it, for things that are still loading.
class ShimmerLabel : public QWidget {
 public:
  explicit ShimmerLabel(QString text, QWidget* parent = nullptr);

  QString text() const { return text_; }
  void setText(const QString& text);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QString text_;
  QVariantAnimation sweep_;
};

}  // namespace quorvex::viewer
