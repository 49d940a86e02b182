/*
 * Draws the connection card and turns one step number into the state of its progress bar and step
 * rows. render() is the way in for new state and may be called repeatedly, since a row ignores a
 * state it already has. Each row paints its own indicator and runs a repaint timer only while it
 * is the current step.
 */
#include "viewer/app/screens/session/connection_progress_card.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "viewer/app/brand/radar_mark.hpp"

namespace quorvex::viewer {

// One step: a check mark when done, a pulsing dot when current, an empty circle when ahead.
class ConnectionProgressCard::StepRow : public QWidget {
 public:
  enum class State { ahead, current, done };

  StepRow(const QString& label, QWidget* parent) : QWidget(parent), label_(new QLabel(label, this)) {
    auto* layout = new QHBoxLayout(this);
    // The left margin, 18 + 10 = 28 pixels, keeps the label clear of the indicator, which
    // paintEvent() draws there by hand.
    layout->setContentsMargins(kIndicatorSide + 10, 2, 0, 2);
    layout->addWidget(label_);
    // Repaints about 20 times a second, but only between start() and stop() in setState(). The
    // timer carries no animation state; paintEvent() takes that from `clock_`.
    pulse_.setInterval(50);
    connect(&pulse_, &QTimer::timeout, this, qOverload<>(&QWidget::update));
    clock_.start();
  }

  void setState(State state) {
    // render() sets all rows on each call; unchanged ones stop here and skip the font and style
    // work.
    if (state == state_) return;
    state_ = state;
    QFont font = label_->font();
    font.setBold(state == State::current);
    label_->setFont(font);
    label_->setStyleSheet(state == State::ahead ? "color: #7d8596;" : "color: #e8eaf0;");
    if (state == State::current) {
      pulse_.start();
    } else {
      pulse_.stop();
    }
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Centred vertically: in a row 28 pixels high the box starts at (28 - 18) / 2 = 5.
    const QRectF box(1, (height() - kIndicatorSide) / 2.0, kIndicatorSide, kIndicatorSide);
    switch (state_) {
      case State::done: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0x2f, 0xd0, 0x7a));
        painter.drawEllipse(box);
        QPen tick(QColor(0x0f, 0x11, 0x15), 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(tick);
        painter.drawPolyline(QPolygonF({box.topLeft() + QPointF(4.5, 9), box.topLeft() + QPointF(7.5, 12),
                                        box.topLeft() + QPointF(13, 6)}));
        break;
      }
      case State::current: {
        // Runs from 0 to 1 every 1200 ms and starts over. At 300 ms it is 0.25, so the halo has
        // opacity 0.5 × 0.75 = 0.375 and radius 9 × 0.625 = 5.625.
        const double phase = std::fmod(clock_.elapsed() / 1200.0, 1.0);
        QColor halo(0x5b, 0x8d, 0xff);
        halo.setAlphaF(0.5 * (1 - phase));
        painter.setPen(Qt::NoPen);
        painter.setBrush(halo);
        // Grows from 4.5, the size of the solid dot, to 9, so the halo seems to come out from
        // behind the dot while it fades.
        const double r = kIndicatorSide / 2.0 * (0.5 + 0.5 * phase);
        painter.drawEllipse(box.center(), r, r);
        painter.setBrush(QColor(0x5b, 0x8d, 0xff));
        painter.drawEllipse(box.center(), 4.5, 4.5);
        break;
      }
      case State::ahead:
        painter.setPen(QPen(QColor(0x4a, 0x50, 0x5e), 1.5));
        painter.setBrush(Qt::NoBrush);
        // The pen is centred on the outline; the inset keeps its outer half inside the box.
        painter.drawEllipse(box.adjusted(1, 1, -1, -1));
        break;
    }
  }

 private:
  static constexpr int kIndicatorSide = 18;
  QLabel* label_;
  State state_ = State::ahead;
  QTimer pulse_;
  QElapsedTimer clock_;
};

ConnectionProgressCard::ConnectionProgressCard(QWidget* parent)
    : QWidget(parent),
      radar_(new RadarMark(96, this)),
      hostName_(new QLabel(this)),
      status_(new QLabel(this)),
      progress_(new QProgressBar(this)),
      cancel_(new QPushButton(QStringLiteral("연결 취소"), this)) {
  // The object names set here and below must match the selectors in the style sheet.
  setObjectName("progressCard");
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(R"(
    QWidget#progressCard { background: #171a21; border: 1px solid #262b35; border-radius: 16px; }
    QLabel { color: #e8eaf0; background: transparent; }
    QLabel#hostName { font-size: 19px; font-weight: 700; }
    QLabel#status { color: #9aa1b1; font-size: 13px; }
    QProgressBar { background: #262b35; border: none; border-radius: 3px; max-height: 6px; }
    QProgressBar::chunk { background: #5b8dff; border-radius: 3px; }
    QPushButton { background: #262b35; color: #e8eaf0; border: none; border-radius: 8px; padding: 8px 18px; }
    QPushButton:hover { background: #2f3542; }
  )");
  hostName_->setObjectName("hostName");
  status_->setObjectName("status");
  status_->setWordWrap(true);
  hostName_->setAlignment(Qt::AlignCenter);
  status_->setAlignment(Qt::AlignCenter);
  progress_->setRange(0, 4);
  progress_->setTextVisible(false);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(32, 28, 32, 24);
  layout->setSpacing(10);
  layout->addWidget(radar_, 0, Qt::AlignHCenter);
  layout->addWidget(hostName_);
  layout->addWidget(status_);
  layout->addSpacing(4);
  layout->addWidget(progress_);
  layout->addSpacing(4);
  for (std::size_t i = 0; i < kStepLabels.size(); ++i) {
    steps_[i] = new StepRow(QString::fromUtf8(kStepLabels[i]), this);
    layout->addWidget(steps_[i]);
  }
  layout->addSpacing(6);
  layout->addWidget(cancel_, 0, Qt::AlignHCenter);
  connect(cancel_, &QPushButton::clicked, this, &ConnectionProgressCard::cancelClicked);
  // With the width fixed, a long status text wraps into more lines and does not widen the card.
  setFixedWidth(380);
}

// `connectStep` counts from 1. A value of 2 fills half the bar, marks the first row done, the
// second current and the others ahead. 0 leaves all rows ahead; 5 marks all of them done.
void ConnectionProgressCard::render(const QString& hostName, const QString& statusText, int connectStep) {
  hostName_->setText(hostName);
  status_->setText(statusText);
  // Only the bar needs the clamp; the comparisons below work for any number.
  progress_->setValue(std::clamp(connectStep, 0, 4));
  for (std::size_t i = 0; i < steps_.size(); ++i) {
    const int step = int(i) + 1;
    steps_[i]->setState(step < connectStep    ? StepRow::State::done
                        : step == connectStep ? StepRow::State::current
                                              : StepRow::State::ahead);
  }
}

}  // namespace quorvex::viewer
