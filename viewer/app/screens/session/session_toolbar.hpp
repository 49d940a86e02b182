#pragma once

#include <QString>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "viewer/app/screens/session/session_menus.hpp"

class QLabel;
class QMenu;
class QPropertyAnimation;
class QPushButton;

namespace quorvex::viewer {

class RemoteSessionViewModel;

// The bar along the top of the session screen: back to the device list, the host and the
// session's figures, the input language, file sending, the display, quality and control
// menus, full screen and hanging up. It renders the session's state and reports clicks.
class SessionToolbar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kHeight = 46;
  static constexpr int kLivePulseMs = 1'400;

  explicit SessionToolbar(QWidget* parent = nullptr);

  void render(const RemoteSessionViewModel& session);

  QMenu* displayMenu() const { return displayMenu_; }
  QMenu* qualityMenu() const { return qualityMenu_; }
  QMenu* controlMenu() const { return controlMenu_; }
  bool livePulseRunning() const;

 signals:
  void backClicked();
  void imeToggleClicked();
  void sendFilesClicked();
  void presetChosen(const std::string& presetId);
  void qualityChosen(const std::string& profileId);
  void controlChosen(const std::string& value);
  void fullScreenClicked();
  void hangupClicked();
  // A menu opened (true) or closed (false).
  void menuOpenChanged(bool open);
  void pointerEntered();
  void pointerLeft();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  using Entries = std::function<std::vector<SessionMenuEntry>()>;
  // A chip's menu, filled afresh from the session each time it opens. With `closeAfterAction`
  // the close is reported only after the chosen entry's action.
  QMenu* makeMenu(QPushButton* chip, Entries entries, void (SessionToolbar::*chosen)(const std::string&),
                  bool closeAfterAction);

  const RemoteSessionViewModel* session_ = nullptr;
  QPushButton* back_;
  QWidget* liveDot_;
  QPropertyAnimation* livePulse_ = nullptr;
  QLabel* title_;
  QLabel* networkChip_;
  QPushButton* imeChip_;
  QPushButton* files_;
  QLabel* fileProgress_;
  QPushButton* displayChip_;
  QPushButton* qualityChip_;
  QPushButton* controlChip_;
  QPushButton* fullScreen_;
  QPushButton* hangup_;
  QMenu* displayMenu_ = nullptr;
  QMenu* qualityMenu_ = nullptr;
  QMenu* controlMenu_ = nullptr;
};

}  // namespace quorvex::viewer
