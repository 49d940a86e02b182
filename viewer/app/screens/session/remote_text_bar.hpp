#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace quorvex::viewer {

// The floating single-line field at the bottom of the remote canvas for free text (Korean
// through the local input method, or anything pasted), typed on the host as it stands.
class RemoteTextBar : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kMaxWidth = 680;
  static constexpr int kHeight = 48;

  explicit RemoteTextBar(QWidget* parent = nullptr);

  QLineEdit* field() const { return field_; }
  // Gives the field the keyboard.
  void focusField();
  // Places the bar at the bottom centre of an area of that size.
  void placeIn(const QSize& area);

 signals:
  // Enter or the send button with the field's text; the owner clears the field once sent.
  void submitted(const QString& text);
  void closeClicked();

 private:
  QLineEdit* field_;
  QToolButton* send_;
  QToolButton* close_;
};

}  // namespace quorvex::viewer
