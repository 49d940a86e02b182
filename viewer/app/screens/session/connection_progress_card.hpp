#pragma once

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <array>

class QLabel;
class QProgressBar;
class QPushButton;

namespace quorvex::viewer {

class RadarMark;

// The card shown while a session connects: the radar, the host's name, the status line,
// the progress in quarters, the four steps and the cancel button.
class ConnectionProgressCard : public QWidget {
  Q_OBJECT

 public:
  static constexpr std::array<const char*, 4> kStepLabels = {"원격 컴퓨터 응답 확인", "가장 빠른 직접 통로 연결",
                                                             "안전한 화면 전송 준비", "컴퓨터 비밀번호 확인"};

  explicit ConnectionProgressCard(QWidget* parent = nullptr);

  void render(const QString& hostName, const QString& statusText, int connectStep);

 signals:
  void cancelClicked();

 private:
  class StepRow;

  RadarMark* radar_;
  QLabel* hostName_;
  QLabel* status_;
  QProgressBar* progress_;
  std::array<StepRow*, 4> steps_{};
  QPushButton* cancel_;
};

}  // namespace quorvex::viewer
