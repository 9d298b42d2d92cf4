/*
 * Draws two curves over time, voltage on the left axis and capacity on the right, with marker
 * lines, and lets wheel and mouse change the visible time span. ShowModel copies the points of a
 * model, places the markers, fits the value axes and stores the time extent; ResetView and
 * dragging then work from that extent, so it has to be set first. Painting maps points to pixels,
 * clips and thins them in ReducePolyline and strokes the resulting polylines. The ticker picks a
 * step from a table of calendar units and remembers it for placing and labelling the ticks. Times
 * are days since 1899-12-30.
 */
#include "chart/chart_view.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageWriter>
#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "common/messages.h"

namespace zelvana {
namespace {

constexpr double kMsPerDay = 86400000.0;
// The smallest and largest visible time spans the wheel zooms to, in days.
constexpr double kMinSpanDays = 0.01 / 86400.0;
// About 2,700 years. With the ticker's six wanted ticks this still falls on a step in the table
// (500 years).
constexpr double kMaxSpanDays = 1.0e6;
// Zero-width extents (a single time) are shown this much around that time, in days.
constexpr double kSingleTimeHalfSpan = 30.0 / 86400.0;

// Merges points that fall into one pixel column into first, lowest, highest and last point.
class ColumnReducer {
 public:
  explicit ColumnReducer(std::vector<QPolygonF>& out) : out_(out) {}

  // Takes points in drawing order and merges just consecutive ones of the same column, so a line
  // that runs back to an earlier column opens that column anew and keeps its shape.
  void Add(const QPointF& p) {
    const double column = std::floor(p.x());
    if (open_ && column == column_) {
      ++seq_;
      last_ = p;
      // The strict comparisons keep the earliest of equal extremes. These are pixel values, so the
      // smallest y is the highest place on screen.
      if (p.y() < low_.y()) {
        low_ = p;
        lowSeq_ = seq_;
      }
      if (p.y() > high_.y()) {
        high_ = p;
        highSeq_ = seq_;
      }
      return;
    }
    Flush();
    open_ = true;
    column_ = column;
    first_ = last_ = low_ = high_ = p;
    seq_ = lowSeq_ = highSeq_ = 0;
  }

  // Ends the current polyline: the next point starts a new one.
  void Break() {
    Flush();
    if (line_.size() >= 2) out_.push_back(line_);
    line_.clear();
  }

 private:
  // Writes out the open column. The sequence numbers put the two extremes in the order they came:
  // y values 5, 9, 2, 6 give 5, 9, 2, 6, not 5, 2, 9, 6. At most four points remain however many
  // the column held.
  void Flush() {
    if (!open_) return;
    open_ = false;
    Emit(first_);
    if (lowSeq_ <= highSeq_) {
      Emit(low_);
      Emit(high_);
    } else {
      Emit(high_);
      Emit(low_);
    }
    Emit(last_);
  }
  // Drops a point equal to the one before it, so a column with a single point, which is its own
  // first, lowest, highest and last, gives one point instead of four.
  void Emit(const QPointF& p) {
    if (line_.isEmpty() || line_.back() != p) line_.append(p);
  }

  std::vector<QPolygonF>& out_;
  QPolygonF line_;
  bool open_ = false;
  double column_ = 0.0;
  QPointF first_, last_, low_, high_;
  long seq_ = 0, lowSeq_ = 0, highSeq_ = 0;
};

// Linear interpolation at x: from (0, 10) to (10, 30), x = 4 gives y = 18. The two points must
// differ in x; ReducePolyline calls it just for segments that cross a limit, where they do.
QPointF AtX(const QPointF& a, const QPointF& b, double x) {
  const double t = (x - a.x()) / (b.x() - a.x());
  return {x, a.y() + t * (b.y() - a.y())};
}

bool IsFinite(const QPointF& p) { return std::isfinite(p.x()) && std::isfinite(p.y()); }

// UTC keeps daylight saving out of the labels. Rounding to whole milliseconds stops a tick that is
// a hair below a full second from being labelled as the second before. 1.5 is noon on 1899-12-31.
QDateTime FromDays(double days) {
  static const QDateTime kEpoch(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
  return kEpoch.addMSecs(static_cast<qint64>(std::llround(days * kMsPerDay)));
}

// Days since 1899-12-30 of the first day of a month counted as year * 12 + month - 1.
double DaysOfMonthIndex(long long monthIndex) {
  static const QDate kEpochDate(1899, 12, 30);
  const int year = static_cast<int>(monthIndex / 12);
  const int month = static_cast<int>(monthIndex % 12) + 1;
  return static_cast<double>(kEpochDate.daysTo(QDate(year, month, 1)));
}

struct Step {
  TimeAxisTicker::Unit unit;
  int count;
  double days;  // approximate length
};

// Must stay in ascending order of length, because getTickStep takes the first step that is long
// enough. The lengths of months and years are averages used for that choice; createTickVector
// places those ticks by the calendar.
const std::vector<Step>& Steps() {
  using U = TimeAxisTicker::Unit;
  static const std::vector<Step> steps = [] {
    std::vector<Step> s;
    for (int ms : {1, 2, 5, 10, 20, 50, 100, 200, 500})
      s.push_back({U::kMillisecond, ms, ms / kMsPerDay});
    for (int sec : {1, 2, 5, 10, 15, 30}) s.push_back({U::kSecond, sec, sec / 86400.0});
    for (int min : {1, 2, 5, 10, 15, 30}) s.push_back({U::kMinute, min, min / 1440.0});
    for (int h : {1, 2, 3, 6, 12}) s.push_back({U::kHour, h, h / 24.0});
    for (int d : {1, 2, 7, 14}) s.push_back({U::kDay, d, static_cast<double>(d)});
    for (int m : {1, 3, 6}) s.push_back({U::kMonth, m, m * 30.44});
    for (int y : {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000}) s.push_back({U::kYear, y, y * 365.25});
    return s;
  }();
  return steps;
}

// Pads a value range so that curves do not run along the frame.
QCPRange PaddedRange(const ChartRange& r) {
  const double span = r.max - r.min;
  // Written as a negation so that a NaN span lands here too. A flat curve at 12 gets a pad of 1
  // and is shown from 11 to 13; a range of 10 to 20 becomes 9.7 to 20.3.
  if (!(span > 0.0)) {
    const double pad = std::max(1.0, std::fabs(r.min) * 0.05);
    return {r.min - pad, r.max + pad};
  }
  return {r.min - span * 0.03, r.max + span * 0.03};
}

// Starts the range at v when there is none yet. Non-finite values are skipped, as they would spoil
// the axis range.
void Widen(std::optional<ChartRange>& range, double v) {
  if (!std::isfinite(v)) return;
  if (!range) range = ChartRange{v, v};
  range->min = std::min(range->min, v);
  range->max = std::max(range->max, v);
}

// The plot takes ownership of the item, so the pointer must not be deleted. It stays hidden until
// ShowMarker gives it a position.
QCPItemStraightLine* MakeMarker(QCustomPlot* plot, const QPen& pen) {
  auto* line = new QCPItemStraightLine(plot);
  line->setPen(pen);
  line->setSelectable(false);
  line->setVisible(false);
  line->setClipToAxisRect(true);
  return line;
}

// The x coordinates are fractions of the axis rectangle and y is a value on the axis, so the line
// stays level and in view whatever the time range. Axes and types come first because setCoords is
// read in their units.
void PlaceHorizontal(QCPItemStraightLine* line, QCPAxis* valueAxis, double value) {
  for (QCPItemPosition* p : {line->point1, line->point2}) {
    p->setAxes(valueAxis->axisRect()->axis(QCPAxis::atBottom), valueAxis);
    p->setAxisRect(valueAxis->axisRect());
    p->setTypeX(QCPItemPosition::ptAxisRectRatio);
    p->setTypeY(QCPItemPosition::ptPlotCoords);
  }
  line->point1->setCoords(0.0, value);
  line->point2->setCoords(1.0, value);
}

// The counterpart of PlaceHorizontal: x is a time and moves with zooming and dragging, y is a
// fraction of the rectangle's height.
void PlaceVertical(QCPItemStraightLine* line, QCPAxis* timeAxis, double time) {
  for (QCPItemPosition* p : {line->point1, line->point2}) {
    p->setAxes(timeAxis, timeAxis->axisRect()->axis(QCPAxis::atLeft));
    p->setAxisRect(timeAxis->axisRect());
    p->setTypeX(QCPItemPosition::ptPlotCoords);
    p->setTypeY(QCPItemPosition::ptAxisRectRatio);
  }
  line->point1->setCoords(time, 0.0);
  line->point2->setCoords(time, 1.0);
}

// `axis` is the one the position is measured on: the time axis for a vertical line, a value axis
// for a horizontal one. A non-finite position hides the line even when the marker is active.
void ShowMarker(QCPItemStraightLine* item, const MarkerLine& marker, bool vertical, QCPAxis* axis) {
  if (vertical)
    PlaceVertical(item, axis, marker.position);
  else
    PlaceHorizontal(item, axis, marker.position);
  item->setVisible(marker.active && std::isfinite(marker.position));
}

}  // namespace

// Clips a line to the pixel columns from left to right and thins it by column. Segments are cut at
// the limits rather than dropped, so a segment whose ends lie on opposite sides is still drawn
// across the view. A non-finite point leaves a gap.
std::vector<QPolygonF> ReducePolyline(const std::vector<QPointF>& points, double left,
                                      double right) {
  std::vector<QPolygonF> out;
  ColumnReducer reducer(out);
  bool havePrev = false;
  QPointF prev;
  const auto inside = [&](const QPointF& p) { return p.x() >= left && p.x() <= right; };
  for (const QPointF& p : points) {
    if (!IsFinite(p)) {
      reducer.Break();
      havePrev = false;
      continue;
    }
    if (!havePrev) {
      havePrev = true;
      prev = p;
      if (inside(p)) reducer.Add(p);
      continue;
    }
    const bool bothLeft = prev.x() < left && p.x() < left;
    const bool bothRight = prev.x() > right && p.x() > right;
    // A segment wholly on one side is invisible. Ending the polyline here keeps the exit point
    // from being joined to the place where the line comes back.
    if (bothLeft || bothRight) {
      reducer.Break();
    } else {
      QPointF a = prev;
      QPointF b = p;
      // The line enters the view: a new polyline starts at the limit. When the previous point was
      // inside, it has been added already.
      if (!inside(a)) {
        a = AtX(prev, p, a.x() < left ? left : right);
        reducer.Break();
        reducer.Add(a);
      }
      if (!inside(b)) b = AtX(prev, p, b.x() < left ? left : right);
      reducer.Add(b);
    }
    prev = p;
  }
  reducer.Break();
  return out;
}

// ---- TimeAxisTicker ----

QString TimeAxisTicker::Label(double days, Unit unit) {
  const QDateTime t = FromDays(days);
  switch (unit) {
    case Unit::kMillisecond:
      return t.toString(QStringLiteral("hh:mm:ss.zzz"));
    case Unit::kSecond:
      return t.toString(QStringLiteral("hh:mm:ss"));
    case Unit::kMinute:
    case Unit::kHour:
      return t.toString(QStringLiteral("hh:mm"));
    case Unit::kDay:
      return t.toString(QStringLiteral("yyyy-MM-dd"));
    case Unit::kMonth:
      return t.toString(QStringLiteral("yyyy-MM"));
    case Unit::kYear:
      return t.toString(QStringLiteral("yyyy"));
  }
  return {};
}

// Takes the shortest step that gives no more than about the wanted number of ticks: 50 minutes
// over 6 ticks asks for 8.3 minutes and gets 10. QCustomPlot calls this before it makes ticks and
// labels, which rely on the unit and count stored here.
double TimeAxisTicker::getTickStep(const QCPRange& range) {
  const double wanted = range.size() / std::max(1, tickCount());
  const std::vector<Step>& steps = Steps();
  const auto it =
      std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.days >= wanted; });
  const Step& step = it == steps.end() ? steps.back() : *it;
  unit_ = step.unit;
  count_ = step.count;
  return step.days;
}

int TimeAxisTicker::getSubTickCount(double /*tickStep*/) { return 0; }

QString TimeAxisTicker::getTickLabel(double tick, const QLocale& /*locale*/, QChar /*formatChar*/,
                                     int /*precision*/) {
  return Label(tick, unit_);
}

QVector<double> TimeAxisTicker::createTickVector(double tickStep, const QCPRange& range) {
  QVector<double> ticks;
  constexpr int kMaxTicks = 1000;
  // Refuses ranges that would flood the axis with ticks or never reach the upper end.
  if (!std::isfinite(range.lower) || !std::isfinite(range.upper) || !(tickStep > 0.0) ||
      range.size() / tickStep > kMaxTicks)
    return ticks;
  if (unit_ == Unit::kMonth || unit_ == Unit::kYear) {
    const int months = unit_ == Unit::kMonth ? count_ : count_ * 12;
    const QDate low = FromDays(range.lower).date();
    long long index = static_cast<long long>(low.year()) * 12 + low.month() - 1;
    // Goes back to a multiple of the step, so ticks stay put while the view moves. With
    // three-month steps, May 2024 is index 24292, remainder 1, and the first tick is April. The
    // first tick may therefore lie before the range.
    index -= ((index % months) + months) % months;
    for (; ticks.size() < kMaxTicks; index += months) {
      if (index < 0) continue;
      const double day = DaysOfMonthIndex(index);
      if (day > range.upper) break;
      ticks.push_back(day);
    }
    return ticks;
  }
  // Fixed-length steps in whole milliseconds; weeks start on Mondays (day 2 was one).
  const double stepMs = std::round(tickStep * kMsPerDay);
  const double originMs = (unit_ == Unit::kDay && count_ % 7 == 0) ? 2.0 * kMsPerDay : 0.0;
  // Ticks are counted from a fixed origin, not from the range's edge, so they do not slide while
  // dragging. Computing each from k avoids adding up rounding errors.
  double k = std::ceil((range.lower * kMsPerDay - originMs) / stepMs);
  for (; ticks.size() < kMaxTicks; k += 1.0) {
    const double day = (originMs + k * stepMs) / kMsPerDay;
    if (day > range.upper) break;
    ticks.push_back(day);
  }
  return ticks;
}

// ---- OrderedCurve ----

void OrderedCurve::SetPoints(const std::vector<ChartPoint>& points) {
  QVector<QCPCurveData> data;
  data.reserve(static_cast<qsizetype>(points.size()));
  double t = 0.0;
  // The curve parameter is the point's index, so the data is sorted by it already and the line
  // follows the points' order even where time runs backwards.
  for (const ChartPoint& p : points) data.append(QCPCurveData(t++, p.x, p.y));
  mDataContainer->set(data, true);
}

void OrderedCurve::draw(QCPPainter* painter) {
  QCPAxis* keyAxis = mKeyAxis.data();
  QCPAxis* valueAxis = mValueAxis.data();
  if (!keyAxis || !valueAxis || mDataContainer->isEmpty() || mPen.style() == Qt::NoPen) return;
  std::vector<QPointF> pixels;
  pixels.reserve(static_cast<std::size_t>(mDataContainer->size()));
  for (auto it = mDataContainer->constBegin(); it != mDataContainer->constEnd(); ++it)
    pixels.emplace_back(keyAxis->coordToPixel(it->key), valueAxis->coordToPixel(it->value));
  const QRect rect = keyAxis->axisRect()->rect();
  // The two pixels of margin put the cut ends outside the visible rectangle.
  const std::vector<QPolygonF> lines = ReducePolyline(pixels, rect.left() - 2, rect.right() + 2);
  applyDefaultAntialiasingHint(painter);
  painter->setPen(mPen);
  painter->setBrush(Qt::NoBrush);
  for (const QPolygonF& line : lines) painter->drawPolyline(line);
}

// ---- ChartView ----

ChartView::ChartView(QWidget* parent) : QCustomPlot(parent) {
  // Turns off QCustomPlot's own dragging and zooming; the event handlers below do both.
  setInteractions({});
  setNoAntialiasingOnDrag(true);
  setPlottingHint(QCP::phCacheLabels, true);
  if (legend) legend->setVisible(false);

  auto ticker = QSharedPointer<TimeAxisTicker>::create();
  ticker->setTickCount(6);
  xAxis->setTicker(ticker);
  xAxis->grid()->setVisible(true);
  yAxis->grid()->setVisible(true);
  yAxis2->setVisible(true);
  yAxis2->setTickLabels(true);
  yAxis2->grid()->setVisible(false);
  xAxis2->setVisible(false);
  for (QCPAxis* axis : {yAxis, yAxis2}) {
    axis->setLabelPadding(2);
    axis->setRange(0.0, 1.0);
  }
  xAxis->setRange(0.0, 1.0);

  voltageCurve_ = new OrderedCurve(xAxis, yAxis);
  capacityCurve_ = new OrderedCurve(xAxis, yAxis2);
  for (OrderedCurve* curve : {voltageCurve_, capacityCurve_}) {
    curve->setSelectable(QCP::stNone);
    curve->setScatterStyle(QCPScatterStyle::ssNone);
  }
  minimumVoltageLine_ = MakeMarker(this, QPen(QColor(255, 0, 0), 1));
  voltageWarning1Line_ = MakeMarker(this, QPen(QColor(166, 202, 240), 2));
  voltageWarning2Line_ = MakeMarker(this, QPen(QColor(0, 0, 255), 2));
}

// A queued replot is carried out later and merges with others waiting, so several setters in a row
// cost one drawing.
void ChartView::SetSeriesColors(const QColor& voltColor, const QColor& capacityColor) {
  voltageCurve_->setPen(QPen(voltColor, 1));
  capacityCurve_->setPen(QPen(capacityColor, 1));
  yAxis->setLabelColor(voltColor);
  yAxis2->setLabelColor(capacityColor);
  replot(rpQueuedReplot);
}

void ChartView::SetAxisTitles(const QString& voltTitle, const QString& capacityTitle) {
  yAxis->setLabel(voltTitle);
  yAxis2->setLabel(capacityTitle);
  replot(rpQueuedReplot);
}

void ChartView::UseWindowLook() {
  const auto text = [](std::string_view t) {
    return QString::fromUtf8(t.data(), static_cast<qsizetype>(t.size()));
  };
  SetSeriesColors(QColor(0, 0, 128), QColor(255, 0, 255));  // navy, fuchsia
  SetAxisTitles(text(msg::kVoltageCaption) + text(msg::kOneBlank) + QStringLiteral("[V]"),
                text(msg::kCapacityCaption) + text(msg::kOneBlank) + QStringLiteral("[%]"));
}

void ChartView::UpdateValueAxes(const ChartModel& model) {
  std::optional<ChartRange> volts;
  if (model.voltage.active) volts = ChartModel::ValueRange(model.voltage);
  // Keeps the minimum voltage line in view even when the curve stays well above it. Without any
  // voltage range the axis shows 0 to 25.
  if (model.minimumVoltageLine.active) Widen(volts, model.minimumVoltageLine.position);
  yAxis->setRange(volts ? PaddedRange(*volts) : QCPRange(0.0, 25.0));

  std::optional<ChartRange> capacity;
  if (model.capacity.active) capacity = ChartModel::ValueRange(model.capacity);
  yAxis2->setRange(capacity ? PaddedRange(*capacity) : QCPRange(0.0, 100.0));
}

// Without reloadData the curves keep their points, while visibility, markers and value axes still
// follow the model. The visible time range is left alone; ResetView fits it to the new extent.
void ChartView::ShowModel(const ChartModel& model, bool reloadData) {
  if (reloadData) {
    voltageCurve_->SetPoints(model.voltage.points);
    capacityCurve_->SetPoints(model.capacity.points);
  }
  voltageCurve_->setVisible(model.voltage.active);
  capacityCurve_->setVisible(model.capacity.active);
  ShowMarker(minimumVoltageLine_, model.minimumVoltageLine, false, yAxis);
  ShowMarker(voltageWarning1Line_, model.voltageWarning1Line, true, xAxis);
  ShowMarker(voltageWarning2Line_, model.voltageWarning2Line, true, xAxis);
  UpdateValueAxes(model);
  extent_ = model.TimeExtent();
  replot(rpQueuedReplot);
}

void ChartView::SetTimeRange(double lower, double upper) {
  xAxis->setRange(lower, upper);
  replot(rpQueuedReplot);
}

void ChartView::ResetView() {
  // Ends a running drag, or the next mouse move would bring back a range computed from the old
  // view.
  dragging_ = false;
  if (!extent_) {
    // Nothing to show: one day of hours keeps the axis readable.
    SetTimeRange(0.0, 1.0);
  } else if (extent_->max > extent_->min) {
    SetTimeRange(extent_->min, extent_->max);
  } else {
    SetTimeRange(extent_->min - kSingleTimeHalfSpan, extent_->max + kSingleTimeHalfSpan);
  }
}

QByteArray ChartView::PngImage() {
  // toPixmap paints the current state itself, so a replot still waiting in the queue does not
  // matter.
  const QPixmap image = toPixmap(width(), height(), 1.0);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  if (image.isNull() || !buffer.open(QIODevice::WriteOnly) || !image.save(&buffer, "PNG"))
    throw std::runtime_error("Cannot draw the chart image");
  return bytes;
}

void ChartView::wheelEvent(QWheelEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  const int delta = event->angleDelta().y();
  if (modifiers != Qt::NoModifier || event->buttons() != Qt::NoButton || dragging_ || delta == 0) {
    event->ignore();
    return;
  }
  event->accept();
  // Towards the user (negative delta) zooms in by 1.1 per notch of 120.
  const QCPRange range = xAxis->range();
  const double span = range.size();
  double newSpan = span * std::pow(kZoomFactor, delta / 120.0);
  // The upper limit is raised to the present span, so a view already wider than the maximum does
  // not jump narrower.
  newSpan = std::clamp(newSpan, kMinSpanDays, std::max(kMaxSpanDays, span));
  if (newSpan == span) return;
  const double pointer = xAxis->pixelToCoord(event->position().x());
  // The pointer's fraction of the span is kept, so the time under it stays in place. For 0 to 10
  // with the pointer at 4, one notch in gives about 0.36 to 9.45. Without a usable pointer
  // position the zoom is about the centre.
  const double r = span > 0.0 && std::isfinite(pointer) ? (pointer - range.lower) / span : 0.5;
  const double c = span > 0.0 && std::isfinite(pointer) ? pointer : range.center();
  SetTimeRange(c - newSpan * r, c + newSpan * (1.0 - r));
}

void ChartView::mousePressEvent(QMouseEvent* event) {
  const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
  if (event->button() == Qt::LeftButton && event->buttons() == Qt::LeftButton &&
      modifiers == Qt::NoModifier) {
    // Moves are measured from this starting pixel and range, not from the previous move, so a drag
    // against the end of the data builds up no offset.
    dragging_ = true;
    dragStartPixel_ = event->position().x();
    dragStartRange_ = xAxis->range();
  }
  QCustomPlot::mousePressEvent(event);
}

void ChartView::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && extent_) {
    const double width = std::max(1, axisRect()->width());
    const double span = dragStartRange_.size();
    const double extentSpan = extent_->max - extent_->min;
    // A view wider than the data has nowhere to go within the data.
    if (span < extentSpan) {
      // Dragging right shows earlier times: 100 pixels of 400 with 8 hours visible shift the view
      // back 2 hours. The clamp then keeps the whole view within the data; its bounds are in order
      // because the span is smaller than the extent.
      const double shift = (dragStartPixel_ - event->position().x()) / width * span;
      double lower = std::clamp(dragStartRange_.lower + shift, extent_->min, extent_->max - span);
      SetTimeRange(lower, lower + span);
    }
  }
  QCustomPlot::mouseMoveEvent(event);
}

void ChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QCustomPlot::mouseReleaseEvent(event);
}

}  // namespace zelvana
