#include "file_picker.hpp"

#include <QDir>
#include <QFileDialog>

namespace quorvex::viewer {

FilePicker::~FilePicker() {
  if (dialog_) {
    dialog_->disconnect();
    delete dialog_.data();
  }
  finish({});
}

void FilePicker::pick(Done done) {
  waiting_.push_back(std::move(done));
  if (dialog_) {
    dialog_->raise();
    return;
  }
  auto* dialog = new QFileDialog(&window_, QString::fromUtf8(texts::kFilePickerTitle));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  // Qt's own dialog everywhere: the same look, texts and behaviour on every desktop.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setLabelText(QFileDialog::Accept, QString::fromUtf8(texts::kFilePickerAccept));
  dialog->setDirectory(QDir::homePath());
  QObject::connect(dialog, &QFileDialog::finished, dialog, [this, dialog](int result) {
    finish(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
  });
  dialog_ = dialog;
  dialog->open();
}

void FilePicker::finish(const QStringList& paths) {
  auto waiting = std::exchange(waiting_, {});
  for (const auto& done : waiting) done(paths);
}

}  // namespace quorvex::viewer
