// Drives a Qt program on an X display as a person would: waits until a named widget shows,
// clicks it and types through XTest, saves what the screen shows. Where the widgets are comes
// from the UiProbe loaded into the program (ui_probe_plugin).
//
//   demo_driver --probe SOCKET COMMAND ...      (the display is DISPLAY)
//     wait NAME [--text REGEX] [--timeout S]    prints the widget's text once it shows
//     wait-any NAME... [--timeout S]            prints the first of the names that shows
//     gone NAME [--timeout S]                   until no widget of that name shows
//     click NAME [--text REGEX] [--timeout S]   clicks the middle of the shown, enabled widget
//     click-remote NAME REMOTE_W REMOTE_H X Y   clicks remote pixel (X,Y) of a picture drawn
//                                               aspect-kept inside the widget
//     type TEXT | key CHORD                     keyboard ("Return", "ctrl+a")
//     frames                                    remote frames painted so far, as JSON
//     wait-frames N [--timeout S]               until N frames were painted; prints the JSON
//     screenshot FILE [NAME]                    the screen, or the area NAME covers, as PNG
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRect>
#include <QRegularExpression>
#include <QStringList>
#include <cstdio>
#include <optional>
#include <thread>

#include "probe_client.hpp"
#include "x_screenshot.hpp"
#include "xtest_input.hpp"

namespace quorvex::demo {
namespace {

constexpr int kDefaultTimeoutSeconds = 30;
constexpr std::chrono::milliseconds kPollInterval{100};

struct Arguments {
  QStringList positional;
  QString textPattern;
  int timeoutSeconds = kDefaultTimeoutSeconds;
};

Arguments parse(QStringList list) {
  Arguments arguments;
  while (!list.isEmpty()) {
    const QString item = list.takeFirst();
    if (item == QStringLiteral("--text") && !list.isEmpty()) {
      arguments.textPattern = list.takeFirst();
    } else if (item == QStringLiteral("--timeout") && !list.isEmpty()) {
      arguments.timeoutSeconds = list.takeFirst().toInt();
    } else {
      arguments.positional.append(item);
    }
  }
  return arguments;
}

int fail(const QString& message) {
  std::fprintf(stderr, "demo_driver: %s\n", qPrintable(message));
  return 1;
}

class Driver {
 public:
  explicit Driver(const QString& probeSocket) : probe_(probeSocket) {}

  // The first shown widget of that name (and text), polling until the deadline. A widget to
  // be clicked must also be enabled and have stopped moving (screens slide in).
  std::optional<ProbedWidget> waitShown(const QString& name, const QString& textPattern, int timeoutSeconds,
                                        bool forClicking) {
    const QRegularExpression text(textPattern);
    QElapsedTimer clock;
    clock.start();
    std::optional<QRect> previousPlace;
    while (true) {
      for (const ProbedWidget& widget : find(name)) {
        if (!widget.visible || (forClicking && !widget.enabled)) continue;
        if (!textPattern.isEmpty() && !text.match(widget.text).hasMatch()) continue;
        const QRect place(widget.x, widget.y, widget.width, widget.height);
        if (!forClicking || previousPlace == place) return widget;
        previousPlace = place;
        break;
      }
      if (clock.elapsed() > timeoutSeconds * 1000LL) return std::nullopt;
      std::this_thread::sleep_for(kPollInterval);
    }
  }

  bool waitGone(const QString& name, int timeoutSeconds) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() <= timeoutSeconds * 1000LL) {
      const auto widgets = find(name);
      if (probeAnswered_ && std::none_of(widgets.begin(), widgets.end(), [](const auto& w) { return w.visible; })) {
        return true;
      }
      std::this_thread::sleep_for(kPollInterval);
    }
    return false;
  }

  std::optional<QJsonObject> frames() { return probe_.ask({{QStringLiteral("op"), QStringLiteral("frames")}}); }

  // What a timed-out wait last saw, for the failure message.
  QString lastSeen(const QString& name) {
    QStringList seen;
    for (const ProbedWidget& widget : find(name)) {
      seen.append(QStringLiteral("%1 %2 visible=%3 enabled=%4 text=\"%5\"")
                      .arg(widget.name, widget.className)
                      .arg(widget.visible)
                      .arg(widget.enabled)
                      .arg(widget.text.left(80)));
    }
    if (!probeAnswered_) return QStringLiteral("the program's probe did not answer");
    return seen.isEmpty() ? QStringLiteral("no such widget") : seen.join(QStringLiteral("; "));
  }

 private:
  QList<ProbedWidget> find(const QString& name) {
    QList<ProbedWidget> widgets;
    const auto answer = probe_.ask({{QStringLiteral("op"), QStringLiteral("find")}, {QStringLiteral("name"), name}});
    probeAnswered_ = answer.has_value();
    if (!answer) return widgets;
    for (const QJsonValue& value : answer->value(QStringLiteral("widgets")).toArray()) {
      widgets.append(ProbedWidget::fromJson(value.toObject()));
    }
    return widgets;
  }

  ProbeClient probe_;
  bool probeAnswered_ = false;
};

int run(const QString& probeSocket, const QString& command, const Arguments& arguments) {
  Driver driver(probeSocket);
  const QStringList& args = arguments.positional;
  auto needs = [&](int count) { return args.size() >= count; };

  if (command == QStringLiteral("wait") || command == QStringLiteral("click")) {
    if (!needs(1)) return fail(command + QStringLiteral(" needs a widget name"));
    const bool clicking = command == QStringLiteral("click");
    const auto widget = driver.waitShown(args[0], arguments.textPattern, arguments.timeoutSeconds, clicking);
    if (!widget) {
      return fail(QStringLiteral("%1 did not show within %2 s (%3)")
                      .arg(args[0])
                      .arg(arguments.timeoutSeconds)
                      .arg(driver.lastSeen(args[0])));
    }
    if (clicking) {
      XTestInput input;
      if (!input.ready()) return fail(QStringLiteral("cannot open the X display"));
      input.click(widget->x + widget->width / 2, widget->y + widget->height / 2);
    }
    std::printf("%s\n", qPrintable(widget->text));
    return 0;
  }
  if (command == QStringLiteral("wait-any")) {
    if (!needs(1)) return fail(QStringLiteral("wait-any needs widget names"));
    QElapsedTimer clock;
    clock.start();
    while (true) {
      for (const QString& name : args) {
        if (driver.waitShown(name, {}, 0, false)) {
          std::printf("%s\n", qPrintable(name));
          return 0;
        }
      }
      if (clock.elapsed() > arguments.timeoutSeconds * 1000LL) {
        return fail(QStringLiteral("none of %1 showed within %2 s").arg(args.join(QLatin1Char(' '))).arg(arguments.timeoutSeconds));
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  }
  if (command == QStringLiteral("gone")) {
    if (!needs(1)) return fail(QStringLiteral("gone needs a widget name"));
    if (driver.waitGone(args[0], arguments.timeoutSeconds)) return 0;
    return fail(QStringLiteral("%1 still shows after %2 s (%3)")
                    .arg(args[0])
                    .arg(arguments.timeoutSeconds)
                    .arg(driver.lastSeen(args[0])));
  }
  if (command == QStringLiteral("click-remote")) {
    if (!needs(5)) return fail(QStringLiteral("click-remote needs NAME REMOTE_W REMOTE_H X Y"));
    const auto widget = driver.waitShown(args[0], {}, arguments.timeoutSeconds, false);
    if (!widget) return fail(QStringLiteral("%1 did not show (%2)").arg(args[0], driver.lastSeen(args[0])));
    const double remoteWidth = args[1].toDouble(), remoteHeight = args[2].toDouble();
    const double scale = std::min(widget->width / remoteWidth, widget->height / remoteHeight);
    const double left = widget->x + (widget->width - remoteWidth * scale) / 2;
    const double top = widget->y + (widget->height - remoteHeight * scale) / 2;
    XTestInput input;
    if (!input.ready()) return fail(QStringLiteral("cannot open the X display"));
    input.click(static_cast<int>(left + args[3].toDouble() * scale), static_cast<int>(top + args[4].toDouble() * scale));
    return 0;
  }
  if (command == QStringLiteral("type") || command == QStringLiteral("key")) {
    if (!needs(1)) return fail(command + QStringLiteral(" needs its text"));
    XTestInput input;
    if (!input.ready()) return fail(QStringLiteral("cannot open the X display"));
    const bool typed = command == QStringLiteral("type") ? input.type(args[0]) : input.key(args[0]);
    return typed ? 0 : fail(QStringLiteral("cannot type \"%1\" on this keyboard map").arg(args[0]));
  }
  if (command == QStringLiteral("frames") || command == QStringLiteral("wait-frames")) {
    const qint64 wanted = command == QStringLiteral("frames") ? 0 : (needs(1) ? args[0].toLongLong() : 1);
    QElapsedTimer clock;
    clock.start();
    while (true) {
      const auto figures = driver.frames();
      if (figures && figures->value(QStringLiteral("painted")).toInteger() >= wanted) {
        std::printf("%s\n", QJsonDocument(*figures).toJson(QJsonDocument::Compact).constData());
        return 0;
      }
      if (clock.elapsed() > arguments.timeoutSeconds * 1000LL) {
        return fail(QStringLiteral("fewer than %1 remote frames painted within %2 s").arg(wanted).arg(arguments.timeoutSeconds));
      }
      std::this_thread::sleep_for(kPollInterval);
    }
  }
  if (command == QStringLiteral("screenshot")) {
    if (!needs(1)) return fail(QStringLiteral("screenshot needs a file"));
    QRect area;
    if (needs(2)) {
      const auto widget = driver.waitShown(args[1], {}, arguments.timeoutSeconds, false);
      if (!widget) return fail(QStringLiteral("%1 did not show (%2)").arg(args[1], driver.lastSeen(args[1])));
      area = QRect(widget->x, widget->y, widget->width, widget->height);
    }
    const QImage image = grabScreen(area);
    if (image.isNull() || !image.save(args[0], "PNG")) return fail(QStringLiteral("cannot save ") + args[0]);
    return 0;
  }
  return fail(QStringLiteral("unknown command ") + command);
}

}  // namespace
}  // namespace quorvex::demo

int main(int argc, char** argv) {
  QCoreApplication application(argc, argv);
  QStringList list = QCoreApplication::arguments().mid(1);
  if (list.size() < 3 || list[0] != QStringLiteral("--probe")) {
    std::fprintf(stderr, "usage: demo_driver --probe SOCKET COMMAND ...\n");
    return 2;
  }
  const QString socket = list[1];
  const QString command = list[2];
  return quorvex::demo::run(socket, command, quorvex::demo::parse(list.mid(3)));
}
