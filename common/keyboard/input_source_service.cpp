/*
 * Recognises a Korean input source by searching its id, read as UTF-8, for two names; an empty id
 * matches neither.
 */
#include "input_source_service.hpp"

#include <QString>

namespace quorvex::keyboard {

bool isKoreanSourceId(std::string_view sourceId) {
  const QString id = QString::fromUtf8(sourceId.data(), static_cast<qsizetype>(sourceId.size()));
  return id.contains(QLatin1String("Korean"), Qt::CaseInsensitive) ||
         id.contains(QLatin1String("Hangul"), Qt::CaseInsensitive);
}

}  // namespace quorvex::keyboard
