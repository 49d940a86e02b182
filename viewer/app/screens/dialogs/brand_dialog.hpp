#pragma once

#include <QDialog>

class QVBoxLayout;

namespace quorvex::viewer {

// A modal card over the window: dark, rounded, centred on its parent window (or at its
// bottom, for sheets). Clicking outside it does nothing; Escape closes it only when
// `escapeCloses` says so.
class BrandDialog : public QDialog {
 public:
  enum class Placement { centre, bottomSheet };

  explicit BrandDialog(QWidget* parent, Placement placement = Placement::centre, bool escapeCloses = true);

  QVBoxLayout* content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void place();

  Placement placement_;
  bool escapeCloses_;
  QVBoxLayout* content_;
};

}  // namespace quorvex::viewer
