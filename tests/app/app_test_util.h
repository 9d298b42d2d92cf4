// Helpers of the window tests: log files made in code and synthetic input events.
#pragma once

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QString>
#include <QWheelEvent>
#include <QWidget>
#include <string>

#include "tools/loggen/legacy.h"
#include "tools/loggen/mavlink.h"

namespace zelvana::testing {

inline void WriteBytes(const QString& fileName, const std::string& bytes) {
  QDir().mkpath(QFileInfo(fileName).absolutePath());
  QFile file(fileName);
  if (!file.open(QIODevice::WriteOnly) ||
      file.write(bytes.data(), static_cast<qint64>(bytes.size())) !=
          static_cast<qint64>(bytes.size()))
    qFatal("cannot write %s", qUtf8Printable(fileName));
}

// A short legacy telemetry log of one flight with a good pack.
inline std::string LegacyLog(int vehicle = 5) {
  loggen::LegacyScenario scenario;
  scenario.vehicle = vehicle;
  loggen::LegacyFlight flight;
  flight.idleBeforeSeconds = 20;
  flight.dischargeSeconds = 200;
  flight.flightSeconds = 300;
  flight.idleAfterSeconds = 10;
  scenario.flights.push_back(flight);
  return loggen::GenerateLegacyLog(scenario);
}

// A short MAVLink telemetry log.
inline std::string MavlinkLog() {
  loggen::MavlinkLogOptions options;
  options.flightSeconds = 300;
  options.attitudeHz = 2;
  return loggen::GenerateMavlinkLog(options);
}

inline void SendWheel(QWidget* widget, QPoint pos, int delta,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier,
                      Qt::MouseButtons buttons = Qt::NoButton) {
  QWheelEvent event(QPointF(pos), QPointF(widget->mapToGlobal(pos)), QPoint(), QPoint(0, delta),
                    buttons, modifiers, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &event);
}

inline void SendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button,
                      Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons,
                    modifiers);
  QApplication::sendEvent(widget, &event);
}

// A left-button drag from `from` to `to`.
inline void Drag(QWidget* widget, QPoint from, QPoint to,
                 Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
  SendMouse(widget, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, modifiers);
  SendMouse(widget, QEvent::MouseMove, (from + to) / 2, Qt::NoButton, Qt::LeftButton, modifiers);
  SendMouse(widget, QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, modifiers);
  SendMouse(widget, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, modifiers);
}

}  // namespace zelvana::testing
