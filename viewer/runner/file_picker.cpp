/*
 * Lets the user choose files and gives the chosen paths to each caller waiting for them. pick
 * queues the callback, then joins a picker already open, asks the portal if there is one, or shows
 * Qt's own dialog, which is also the fallback when the portal gives no answer. Each route ends in
 * finish, which empties the queue and calls everyone with the same list; an empty list stands for
 * a cancelled choice or a picker being destroyed.
 */
#include "file_picker.hpp"

#include <QAbstractItemView>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QHeaderView>
#include <QPalette>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>

#include "viewer/app/brand/brand_palette.hpp"
#include "viewer/app/screens/app_style.hpp"

namespace quorvex::viewer {

namespace {

constexpr QSize kLargest{980, 640};
constexpr QSize kSmallest{780, 500};
constexpr int kSidebarWidth = 190;

// What the application's sheet leaves to Qt's defaults: the views, their headers, the combo
// boxes and the tool buttons of the dialog, in the same dark theme.
constexpr char kPickerStyleSheet[] = R"(
QFileDialog { background: #141c32; }
QLineEdit { padding: 6px 10px; border-radius: 8px; }
QTreeView, QListView { background: #0f1628; alternate-background-color: #121a2e; border: 1px solid #2c3a62;
  border-radius: 8px; selection-background-color: #5b8dff; selection-color: #ffffff; }
QHeaderView::section { background: #1a2440; color: #a9b4d0; border: none; border-right: 1px solid #2c3a62;
  padding: 6px 8px; }
QComboBox { background: #0f1628; border: 1px solid #2c3a62; border-radius: 8px; padding: 6px 10px; }
QComboBox QAbstractItemView { background: #1a2440; border: 1px solid #2c3a62; selection-background-color: #2b3a60; }
QToolButton { background: #24304f; border: 1px solid #33426c; border-radius: 6px; padding: 4px; }
QToolButton:hover { background: #2b3a60; }
QToolButton:disabled { background: #1b2236; border-color: #262f48; }
QDialogButtonBox QPushButton { min-width: 88px; padding: 8px 16px; }
)";

// Qt's Korean texts lack the kind of a folder; every other kind comes from the MIME database.
class KoreanKinds : public QFileIconProvider {
 public:
  // Supplies the file kind shown in the dialog's detail view.
  QString type(const QFileInfo& info) const override {
    return info.isDir() ? QString::fromUtf8("폴더") : QFileIconProvider::type(info);
  }
};

QPalette darkPalette() {
  QPalette colors;
  const QColor surface(0x14, 0x1c, 0x32);
  const QColor field(0x0f, 0x16, 0x28);
  colors.setColor(QPalette::Window, surface);
  colors.setColor(QPalette::WindowText, palette::kText);
  colors.setColor(QPalette::Base, field);
  colors.setColor(QPalette::AlternateBase, QColor(0x12, 0x1a, 0x2e));
  colors.setColor(QPalette::Text, palette::kText);
  colors.setColor(QPalette::PlaceholderText, palette::kTextMuted);
  colors.setColor(QPalette::Button, QColor(0x24, 0x30, 0x4f));
  colors.setColor(QPalette::ButtonText, palette::kText);
  colors.setColor(QPalette::Highlight, palette::kAccent);
  colors.setColor(QPalette::HighlightedText, Qt::white);
  colors.setColor(QPalette::ToolTipBase, palette::kCardTop);
  colors.setColor(QPalette::ToolTipText, palette::kText);
  // setColor without a group sets a role for every group, so the disabled colours must come after
  // the general ones or they would be overwritten.
  colors.setColor(QPalette::Disabled, QPalette::Text, palette::kOffline);
  colors.setColor(QPalette::Disabled, QPalette::WindowText, palette::kOffline);
  colors.setColor(QPalette::Disabled, QPalette::ButtonText, palette::kOffline);
  return colors;
}

// Qt's own dialog dressed for the dark window, large enough that the places and the dates
// are not cut off.
void dress(QFileDialog& dialog, const QWidget& window) {
  dialog.setPalette(darkPalette());
  // The picker's rules come last so that they win over application rules of equal specificity.
  dialog.setStyleSheet(appStyleSheet() + QString::fromUtf8(kPickerStyleSheet));
  // The dialog does not take ownership of its icon provider, so one static instance serves every
  // dialog and outlives them.
  static KoreanKinds kinds;
  dialog.setIconProvider(&kinds);
  dialog.setViewMode(QFileDialog::Detail);
  // 85 percent of the window, held between the two limits: 1000x700 gives 850x595, 1600x1000 is
  // cut to 980x640, and 800x500 is raised to 780x500.
  const QSize wanted = (window.size() * 0.85).expandedTo(kSmallest).boundedTo(kLargest);
  dialog.resize(wanted);
  // These lookups use the object names inside Qt's own dialog, so the native dialog must be
  // switched off before dress is called. A part that is not found keeps Qt's defaults.
  if (auto* splitter = dialog.findChild<QSplitter*>(QStringLiteral("splitter"))) {
    splitter->setSizes({kSidebarWidth, wanted.width() - kSidebarWidth});
  }
  if (auto* files = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* header = files->header();
    // The first column takes the spare width and the others fit their contents. The mode for all
    // columns is set first, since it would otherwise overwrite the first column's.
    header->setStretchLastSection(false);
    header->setSectionResizeMode(QHeaderView::ResizeToContents);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
  }
  if (auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))) {
    if (QPushButton* send = buttons->button(QDialogButtonBox::Open)) setStyleRole(send, style_role::kPrimary);
  }
}

}  // namespace

FilePicker::~FilePicker() {
  if (dialog_) {
    // Disconnected first, so that deleting the dialog cannot call back into this half-destroyed
    // object. The callers still waiting get their empty list from finish below.
    dialog_->disconnect();
    delete dialog_.data();
  }
  finish({});
}

void FilePicker::pick(Done done) {
  // Queued before any of the returns below, so a second request made while a picker is open shares
  // its answer.
  waiting_.push_back(std::move(done));
  if (dialog_) {
    dialog_->raise();
    return;
  }
  if (portal_ && portal_->isOpen()) return;
  if (portal_) {
    portal_->open(window_, QString::fromUtf8(texts::kFilePickerTitle), QString::fromUtf8(texts::kFilePickerAccept),
                  [this](std::optional<QStringList> paths) {
                    // A list, even an empty one, is the portal's final answer; no value at all
                    // leads to Qt's dialog, with the callbacks still queued.
                    if (paths) {
                      finish(*paths);
                    } else {
                      showOwnDialog();
                    }
                  });
    return;
  }
  showOwnDialog();
}

void FilePicker::showOwnDialog() {
  auto* dialog = new QFileDialog(&window_, QString::fromUtf8(texts::kFilePickerTitle));
  // The dialog deletes itself once closed, so the finished handler reads the selection while it
  // still exists.
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  // Qt's own dialog everywhere: the same look, texts and behaviour on every desktop.
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setFileMode(QFileDialog::ExistingFiles);
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setLabelText(QFileDialog::Accept, QString::fromUtf8(texts::kFilePickerAccept));
  dress(*dialog, window_);
  dialog->setDirectory(QDir::homePath());
  QObject::connect(dialog, &QFileDialog::finished, dialog, [this, dialog](int result) {
    finish(result == QDialog::Accepted ? dialog->selectedFiles() : QStringList());
  });
  // Remembered before it opens, so that a further pick raises this dialog instead of making
  // another. open returns at once and the result arrives through finished.
  dialog_ = dialog;
  dialog->open();
}

void FilePicker::finish(const QStringList& paths) {
  // The queue is taken out before any callback runs: one that calls pick again adds to the new
  // queue and does not disturb this loop, and no callback is called twice.
  auto waiting = std::exchange(waiting_, {});
  for (const auto& done : waiting) done(paths);
}

}  // namespace quorvex::viewer
