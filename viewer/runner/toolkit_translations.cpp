#include "viewer/runner/toolkit_translations.hpp"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quorvex::viewer {

QString installToolkitTranslations(QCoreApplication& application, const QString& folder) {
  const QString where = folder.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath) : folder;
  // The window is Korean whatever the desktop's language, so the toolkit's texts are too, and
  // so are the kinds of files that the file picker names.
  const QLocale korean(QLocale::Korean, QLocale::SouthKorea);
  QLocale::setDefault(korean);
  auto* translator = new QTranslator(&application);
  if (!translator->load(korean, QStringLiteral("qtbase"), QStringLiteral("_"), where) ||
      !QCoreApplication::installTranslator(translator)) {
    delete translator;
    return QStringLiteral("Qt's Korean translations (qtbase_ko.qm) were not found in %1; "
                          "dialogs such as the file picker show English texts")
        .arg(where);
  }
  return {};
}

}  // namespace quorvex::viewer
