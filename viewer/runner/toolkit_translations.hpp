#pragma once

#include <QString>

class QCoreApplication;

namespace quorvex::viewer {

// Makes Korean the default locale and installs Qt's own Korean texts (qtbase_ko from
// `folder`, Qt's translations folder by default) so the toolkit's dialogs speak the same
// language as the window. Returns what went wrong in words, or an empty text when the texts
// are in place.
QString installToolkitTranslations(QCoreApplication& application, const QString& folder = {});

}  // namespace quorvex::viewer
