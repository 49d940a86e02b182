#pragma once

#include <QFileDialog>
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "viewer/runner/portal_file_chooser.hpp"

class QWidget;

namespace quorvex::viewer {

namespace texts {
inline constexpr char kFilePickerTitle[] = "원격 컴퓨터로 보낼 파일 선택 (P2P 직접 전송)";
inline constexpr char kFilePickerAccept[] = "전송";
}  // namespace texts

// The picker of files to send, shown as a sheet: a dialog modal to its window only, several
// existing files, no folders. The desktop's own dialog through its portal where one runs,
// else Qt's dialog in the window's theme. Everyone who asks while it is open gets the same
// answer.
class FilePicker {
 public:
  using Done = std::function<void(const QStringList& paths)>;

  explicit FilePicker(QWidget& window) : window_(window) {}
  // Answers whoever still waits with an empty list.
  ~FilePicker();

  // The chosen paths in the dialog's order; empty when cancelled.
  void pick(Done done);
  // Asks the desktop's portal first from now on.
  void usePortal(std::unique_ptr<PortalFileChooser> portal) { portal_ = std::move(portal); }
  // Qt's dialog while it is open.
  QFileDialog* openDialog() const { return dialog_; }

 private:
  void showOwnDialog();
  void finish(const QStringList& paths);

  QWidget& window_;
  QPointer<QFileDialog> dialog_;
  std::unique_ptr<PortalFileChooser> portal_;
  std::vector<Done> waiting_;
};

}  // namespace quorvex::viewer
