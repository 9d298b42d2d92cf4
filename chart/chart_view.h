// The chart widget: draws a ChartModel with QCustomPlot and lets the user zoom and pan the
// time axis. It holds no analysis logic; the window hands it the model after every change.
#pragma once

#include <qcustomplot.h>

#include <QColor>
#include <QPointF>
#include <QPolygonF>
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

#include "model/chart_model.h"

namespace zelvana {

// Reduces a polyline given in pixels, in adding order, to what can be seen between the pixel
// columns `left` and `right`: segments are clipped to that band, and runs of points that fall
// into one pixel column are replaced by their first, lowest, highest and last point (in the
// order they occurred), which draws the same picture. Non-finite points break the line.
std::vector<QPolygonF> ReducePolyline(const std::vector<QPointF>& points, double left,
                                      double right);

// Time-axis marks for date-time values in days since 1899-12-30: the step is picked among
// milliseconds, seconds, minutes, hours, days, weeks, months, quarters and years, and each
// label has the format that suits the step. Times are shown as written in the log (UTC).
class TimeAxisTicker : public QCPAxisTicker {
 public:
  enum class Unit { kMillisecond, kSecond, kMinute, kHour, kDay, kMonth, kYear };

  Unit LastUnit() const { return unit_; }
  // Label text of `days` for marks of the given unit.
  static QString Label(double days, Unit unit);

 protected:
  double getTickStep(const QCPRange& range) override;
  int getSubTickCount(double tickStep) override;
  QString getTickLabel(double tick, const QLocale& locale, QChar formatChar,
                       int precision) override;
  QVector<double> createTickVector(double tickStep, const QCPRange& range) override;

 private:
  Unit unit_ = Unit::kHour;
  int count_ = 1;  // units per step
};

// A line series joined in adding order (times may go backwards), drawn after reducing it to
// the visible pixel columns so that a million points still pan and zoom smoothly.
class OrderedCurve : public QCPCurve {
 public:
  OrderedCurve(QCPAxis* keyAxis, QCPAxis* valueAxis) : QCPCurve(keyAxis, valueAxis) {}
  void SetPoints(const std::vector<ChartPoint>& points);

 protected:
  void draw(QCPPainter* painter) override;
};

class ChartView : public QCustomPlot {
  Q_OBJECT

 public:
  explicit ChartView(QWidget* parent = nullptr);

  void SetSeriesColors(const QColor& voltColor, const QColor& capacityColor);
  void SetAxisTitles(const QString& voltTitle, const QString& capacityTitle);
  // The window's colours (navy voltage, fuchsia capacity) and axis titles.
  void UseWindowLook();

  // Shows the model: shown/hidden state of series and marker lines, marker positions, the
  // vertical scaling and, with `reloadData`, the points. The time axis stays where the user
  // left it; ResetView returns it to the full extent (as after opening a log).
  void ShowModel(const ChartModel& model, bool reloadData = true);

  // Returns the time axis to the full extent of what the chart shows.
  void ResetView();

  // The chart as it is now shown, at the widget's size, as the bytes of a PNG image (which the
  // caller writes with the core's safe writer). Throws std::runtime_error on failure.
  QByteArray PngImage();

  QCPRange TimeRange() const { return xAxis->range(); }
  // Full time extent of the shown data: the view returned to by ResetView and the limit of
  // panning. Empty when nothing is shown.
  std::optional<ChartRange> DataExtent() const { return extent_; }

  // Zoom factor of one wheel notch.
  static constexpr double kZoomFactor = 1.1;

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void SetTimeRange(double lower, double upper);
  void UpdateValueAxes(const ChartModel& model);

  OrderedCurve* voltageCurve_;
  OrderedCurve* capacityCurve_;
  QCPItemStraightLine* minimumVoltageLine_;
  QCPItemStraightLine* voltageWarning1Line_;
  QCPItemStraightLine* voltageWarning2Line_;
  std::optional<ChartRange> extent_;
  bool dragging_ = false;
  double dragStartPixel_ = 0.0;
  QCPRange dragStartRange_;
};

}  // namespace zelvana
