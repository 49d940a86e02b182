#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace quorvex::viewer {

class RemoteSessionViewModel;

// The bar along the top of the session screen: back to the device list, the host and the
// session's figures, file sending and hanging up.
class SessionToolbar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 46;

  explicit SessionToolbar(QWidget* parent = nullptr);

  void render(const RemoteSessionViewModel& session);

 signals:
  void backClicked();
  void sendFilesClicked();
  void hangupClicked();

 private:
  QPushButton* back_;
  QWidget* liveDot_;
  QLabel* title_;
  QPushButton* files_;
  QLabel* fileProgress_;
  QPushButton* hangup_;
};

}  // namespace quorvex::viewer
