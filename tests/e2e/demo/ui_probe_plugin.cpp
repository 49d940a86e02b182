// Loads UiProbe into any Qt program started with
//   QT_PLUGIN_PATH=<dir holding generic/> QT_QPA_GENERIC_PLUGINS=quorvexuiprobe:<socket path>
#include <QGenericPlugin>

#include "ui_probe.hpp"

namespace quorvex::demo {

class UiProbePlugin : public QGenericPlugin {
  Q_OBJECT
  Q_PLUGIN_METADATA(IID QGenericPluginFactoryInterface_iid FILE "ui_probe_plugin.json")

 public:
  QObject* create(const QString& key, const QString& specification) override {
    if (key.compare(QStringLiteral("quorvexuiprobe"), Qt::CaseInsensitive) != 0 || specification.isEmpty()) {
      return nullptr;
    }
    return new UiProbe(specification);
  }
};

}  // namespace quorvex::demo

#include "ui_probe_plugin.moc"
