// The Packs window's chart: one axis rect per figure over the flights' dates, the marks in
// their verdict colours, the trend's band and the tip that names the flight under the pointer.
// The capacity's rect has a second axis on the right: the state of health, the same points read
// as a share of the rated capacity.
#include <qcustomplot.h>

#include <QDateTime>
#include <QMouseEvent>
#include <QTimeZone>
#include <QToolTip>
#include <algorithm>
#include <cmath>

#include "app/pack_view.h"
#include "common/messages.h"
#include "model/verdict.h"

namespace zelvana {
namespace {

// The marks of one verdict class: its verdict text (empty: no verdict) and shape. The shapes
// are filled with the brush (QCustomPlot's ssDisc would take the pen's colour).
struct MarkClass {
  std::optional<Verdict> verdict;
  const char* name;
  QCPScatterStyle::ScatterShape shape;
};
constexpr std::array<MarkClass, 5> kMarkClasses = {{
    {Verdict::kGood, "good", QCPScatterStyle::ssCircle},
    {Verdict::kNeedsObservation, "observe", QCPScatterStyle::ssCircle},
    {Verdict::kCritical, "critical", QCPScatterStyle::ssCircle},
    {Verdict::kWaste, "waste", QCPScatterStyle::ssCrossCircle},
    {std::nullopt, "none", QCPScatterStyle::ssCircle},
}};
constexpr std::size_t kNoVerdictClass = kMarkClasses.size() - 1;

std::size_t MarkClassOf(const FlightVerdict& verdict) {
  for (std::size_t i = 0; i < kNoVerdictClass; ++i)
    if (verdict.verdict == kMarkClasses[i].verdict) return i;
  return kNoVerdictClass;
}

QColor MarkColor(std::size_t markClass) {
  const std::optional<Verdict> verdict = kMarkClasses[markClass].verdict;
  return verdict ? QColor::fromRgb(RowOf(*verdict).color) : PackView::NoVerdictColor();
}

struct SeriesLook {
  const char* name;
  const char* axisTitle;
};
constexpr std::array<SeriesLook, kPackSeriesCount> kSeries = {{
    {"discharge", "Discharge to\nthreshold (s)"},
    {"voltage", "Minimum\nvoltage (V)"},
    {"resistance", "Resistance\n(m\u03a9)"},
    {"capacity", "Capacity\n(mAh)"},
}};
constexpr std::size_t kCapacitySeries = static_cast<std::size_t>(PackSeries::kCapacity);

// The series' value of a flight; NaN where the flight has none.
double SeriesValue(const FlightRecord& f, std::size_t series) {
  switch (static_cast<PackSeries>(series)) {
    case PackSeries::kDischargeSeconds:
      // 0: the pack was at the threshold as soon as the load came (a worn-out pack).
      return f.dischargeSeconds && *f.dischargeSeconds >= 0 ? *f.dischargeSeconds : NAN;
    case PackSeries::kMinimumVoltage:
      return f.minimumVoltage > 0 ? f.minimumVoltage : NAN;
    case PackSeries::kResistance:
      return f.resistanceMilliohm > 0 ? f.resistanceMilliohm : NAN;
    case PackSeries::kCapacity:
      return f.capacityMah > 0 ? f.capacityMah : NAN;
  }
  return NAN;
}

// "yyyy-mm-dd hh:nn:ss" (UTC) as seconds since 1970; NaN when it is no such text.
double FlownAtSeconds(const std::string& flownAt) {
  const QString text = QString::fromStdString(flownAt);
  const QDate date = QDate::fromString(text.left(10), QStringLiteral("yyyy-MM-dd"));
  const QTime time = QTime::fromString(text.mid(11, 8), QStringLiteral("HH:mm:ss"));
  if (!date.isValid() || !time.isValid()) return NAN;
  return static_cast<double>(QDateTime(date, time, QTimeZone::utc()).toSecsSinceEpoch());
}

QString ToolTipText(const HistoryFlight& f) {
  QStringList lines;
  lines << QString::fromStdString(f.flownAt) + QStringLiteral(" UTC") +
               (f.timeKind == TimeKind::kCalendar ? QString() : QStringLiteral(" (recorded)"));
  lines << QString::fromStdString(f.fileName) + QStringLiteral(", segment ") +
               QString::number(f.flight.segment);
  const std::string_view verdict = f.flight.verdict.Text();
  lines << QStringLiteral("Verdict: ") + (verdict.empty()
                                              ? QStringLiteral("none")
                                              : QString::fromUtf8(verdict.data(), verdict.size()));
  if (f.flight.dischargeSeconds)
    lines << QStringLiteral("Discharge to threshold: %1 s").arg(*f.flight.dischargeSeconds);
  if (std::isfinite(f.flight.minimumVoltage))
    lines << QStringLiteral("Minimum voltage: %1 V").arg(f.flight.minimumVoltage, 0, 'f', 2);
  if (std::isfinite(f.flight.resistanceMilliohm))
    lines << QStringLiteral("Resistance: %1 m\u03a9").arg(f.flight.resistanceMilliohm, 0, 'f', 1);
  if (std::isfinite(f.flight.usedMah))
    lines << QStringLiteral("Charge drawn: %1 mAh").arg(std::llround(f.flight.usedMah));
  if (std::isfinite(f.flight.capacityMah)) {
    QString capacity = QStringLiteral("Capacity: %1 mAh").arg(std::llround(f.flight.capacityMah));
    if (std::isfinite(f.flight.stateOfHealthPercent) && std::isfinite(f.flight.ratedCapacityMah))
      capacity += QStringLiteral(" (%1 % of %2 mAh rated)")
                      .arg(std::llround(f.flight.stateOfHealthPercent))
                      .arg(std::llround(f.flight.ratedCapacityMah));
    lines << capacity;
  }
  return lines.join(QLatin1Char('\n'));
}

// A value axis range around the values with some room above and below. The range spans at
// least a tenth of the values' size, so that the noise of steady flights does not look like a
// trend.
QCPRange PaddedRange(double low, double high) {
  if (!(low <= high)) return QCPRange(0, 1);
  const double least = std::max(std::fabs(high) * 0.1, 1e-3);
  if (high - low < least) {
    const double middle = (low + high) / 2;
    low = middle - least / 2;
    high = middle + least / 2;
  }
  const double pad = (high - low) * 0.15;
  return QCPRange(low - pad, high + pad);
}

}  // namespace

QColor PackView::NoVerdictColor() { return QColor(0xa0, 0xa0, 0xa0); }

// The marks' colours and shapes with their verdicts, as rich text.
QString PackView::LegendText() {
  QString legendText;
  for (std::size_t i = 0; i < kMarkClasses.size(); ++i) {
    const QString glyph = kMarkClasses[i].shape == QCPScatterStyle::ssCrossCircle
                              ? QStringLiteral("\u2297")
                              : QStringLiteral("\u25cf");
    const std::optional<Verdict> verdict = kMarkClasses[i].verdict;
    const QString name =
        verdict ? QString::fromUtf8(RowOf(*verdict).text.data(), RowOf(*verdict).text.size())
                : QStringLiteral("no verdict");
    legendText += QStringLiteral("<span style=\"color:%1\">%2</span>&nbsp;%3&nbsp;&nbsp; ")
                      .arg(MarkColor(i).darker(i == 1 ? 130 : 100).name(), glyph, name);
  }
  return legendText;
}

void PackView::BuildChart() {
  chart_->plotLayout()->clear();
  auto* margins = new QCPMarginGroup(chart_);
  dateTicker_ = QSharedPointer<QCPAxisTickerDateTime>::create();
  dateTicker_->setTimeZone(QTimeZone::utc());
  dateTicker_->setDateTimeFormat(QStringLiteral("yyyy-MM-dd"));
  dateTicker_->setTickCount(6);
  // Whole flight numbers when the flights are spaced by number.
  numberTicker_ = QSharedPointer<QCPAxisTickerFixed>::create();
  numberTicker_->setTickStep(1);
  numberTicker_->setScaleStrategy(QCPAxisTickerFixed::ssMultiples);
  for (std::size_t s = 0; s < kSeries.size(); ++s) {
    auto* rect = new QCPAxisRect(chart_);
    chart_->plotLayout()->addElement(static_cast<int>(s), 0, rect);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    rect->setRangeDrag(Qt::Horizontal);
    rect->setRangeZoom(Qt::Horizontal);
    QCPAxis* time = rect->axis(QCPAxis::atBottom);
    time->setTicker(dateTicker_);
    time->setTickLabels(s + 1 == kSeries.size());
    rect->axis(QCPAxis::atLeft)->setLabel(QString::fromUtf8(kSeries[s].axisTitle));
    rects_[s] = rect;
    if (s == kCapacitySeries) {
      // The state of health: shown where a rated capacity scales it (ScaleHealthAxis).
      QCPAxis* health = rect->axis(QCPAxis::atRight);
      health->setLabel(QStringLiteral("Health (%)"));
      health->setVisible(false);
      connect(rect->axis(QCPAxis::atLeft), qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
              [this] { ScaleHealthAxis(); });
    }

    // The flights the trend is taken from, as a band behind the points.
    auto* band = new QCPItemRect(chart_);
    band->setLayer(QStringLiteral("background"));
    band->setClipAxisRect(rect);
    for (QCPItemPosition* corner : {band->topLeft, band->bottomRight}) {
      corner->setAxes(time, rect->axis(QCPAxis::atLeft));
      corner->setAxisRect(rect);
      corner->setTypeX(QCPItemPosition::ptPlotCoords);
      corner->setTypeY(QCPItemPosition::ptAxisRectRatio);
    }
    band->topLeft->setCoords(0, 0);
    band->bottomRight->setCoords(0, 1);
    band->setPen(Qt::NoPen);
    band->setBrush(QColor(0xe4, 0xec, 0xf7));
    band->setVisible(false);
    trendBands_[s] = band;

    QCPGraph* line = chart_->addGraph(time, rect->axis(QCPAxis::atLeft));
    line->setName(QStringLiteral("%1:line").arg(QLatin1String(kSeries[s].name)));
    line->setPen(QPen(QColor(0x80, 0x80, 0x90), 1.2));
    line->setLineStyle(QCPGraph::lsLine);
    lines_[s] = line;
    for (std::size_t c = 0; c < kMarkClasses.size(); ++c) {
      QCPGraph* marks = chart_->addGraph(time, rect->axis(QCPAxis::atLeft));
      marks->setName(QStringLiteral("%1:%2").arg(QLatin1String(kSeries[s].name),
                                                 QLatin1String(kMarkClasses[c].name)));
      marks->setLineStyle(QCPGraph::lsNone);
      // The cross of "Waste!" needs a little more room to be seen.
      const bool crossed = kMarkClasses[c].shape == QCPScatterStyle::ssCrossCircle;
      marks->setScatterStyle(
          QCPScatterStyle(kMarkClasses[c].shape,
                          QPen(crossed ? Qt::black : QColor(0x30, 0x30, 0x30), crossed ? 1.6 : 1.0),
                          QBrush(MarkColor(c)), crossed ? 13 : 10));
      marks_[s].push_back(marks);
    }
  }
  // The rects show one time span: a drag or zoom in one moves them all.
  for (QCPAxisRect* rect : rects_) {
    connect(rect->axis(QCPAxis::atBottom), qOverload<const QCPRange&>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange& range) {
              for (QCPAxisRect* other : rects_)
                if (other->axis(QCPAxis::atBottom)->range() != range)
                  other->axis(QCPAxis::atBottom)->setRange(range);
              chart_->replot(QCustomPlot::rpQueuedReplot);
            });
  }
  chart_->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
  chart_->setMouseTracking(true);
  chart_->installEventFilter(this);
}

void PackView::PlotPack(const PackOverview& pack) {
  // Each flight at its date, or at its number (1 for the oldest) when spaced by number.
  const auto xOf = [&](std::size_t i) {
    return byNumber_ ? static_cast<double>(i + 1) : FlownAtSeconds(pack.flights[i].flownAt);
  };
  double first = NAN, last = NAN;
  for (std::size_t s = 0; s < kSeries.size(); ++s) {
    std::vector<PlotPoint>& points = points_[s];
    points.clear();
    QVector<double> lineX, lineY;
    std::vector<QVector<double>> markX(kMarkClasses.size()), markY(kMarkClasses.size());
    double low = INFINITY, high = -INFINITY;
    for (std::size_t i = 0; i < pack.flights.size(); ++i) {
      const HistoryFlight& f = pack.flights[i];
      const double x = xOf(i);
      const double y = SeriesValue(f.flight, s);
      if (!std::isfinite(x) || !std::isfinite(y)) continue;
      points.push_back({x, y, static_cast<int>(i)});
      lineX << x;
      lineY << y;
      const std::size_t c = MarkClassOf(f.flight.verdict);
      markX[c] << x;
      markY[c] << y;
      low = std::min(low, y);
      high = std::max(high, y);
      first = std::isfinite(first) ? std::min(first, x) : x;
      last = std::isfinite(last) ? std::max(last, x) : x;
    }
    lines_[s]->setData(lineX, lineY, true);
    for (std::size_t c = 0; c < kMarkClasses.size(); ++c)
      marks_[s][c]->setData(markX[c], markY[c], true);
    rects_[s]->axis(QCPAxis::atLeft)->setRange(PaddedRange(low, high));
  }
  // The health axis reads the capacities against the pack's rated capacity, else against the
  // one its latest flight with a capacity was measured against.
  healthAxisRatedMah_ = pack.summary.details.ratedMah;
  for (auto f = pack.flights.rbegin();
       f != pack.flights.rend() && !std::isfinite(healthAxisRatedMah_); ++f)
    if (std::isfinite(f->flight.capacityMah) && f->flight.ratedCapacityMah > 0)
      healthAxisRatedMah_ = f->flight.ratedCapacityMah;
  if (!(healthAxisRatedMah_ > 0)) healthAxisRatedMah_ = NAN;
  ScaleHealthAxis();
  // The band starts halfway between the last flight before the trend's flights and the first
  // of them.
  const std::size_t from = pack.flights.size() > static_cast<std::size_t>(kTrendFlights)
                               ? pack.flights.size() - kTrendFlights
                               : 0;
  double bandFrom = NAN;
  if (!pack.flights.empty()) bandFrom = from > 0 ? (xOf(from) + xOf(from - 1)) / 2 : xOf(0);

  const double span = std::isfinite(first) ? last - first : 0;
  const double pad = byNumber_ ? std::max(span * 0.04, 0.5) : span > 0 ? span * 0.04 : 12 * 3600.0;
  QCPAxis* axis = rects_.back()->axis(QCPAxis::atBottom);
  for (QCPAxisRect* rect : rects_) {
    if (byNumber_)
      rect->axis(QCPAxis::atBottom)->setTicker(numberTicker_);
    else
      rect->axis(QCPAxis::atBottom)->setTicker(dateTicker_);
  }
  axis->setLabel(byNumber_ ? QStringLiteral("Flight (1: the oldest)") : QString());
  // Dates for a span of days, times of day within a short span.
  dateTicker_->setDateTimeFormat(span > 3 * 86400.0 ? QStringLiteral("yyyy-MM-dd")
                                                    : QStringLiteral("yyyy-MM-dd\nHH:mm"));
  if (std::isfinite(first)) axis->setRange(first - pad, last + pad);
  const bool banded = !pack.trend.texts.empty() && std::isfinite(bandFrom) && std::isfinite(first);
  for (QCPItemRect* band : trendBands_) {
    band->setVisible(banded);
    band->topLeft->setCoords(from > 0 ? bandFrom : first - pad, 0);
    band->bottomRight->setCoords(last + pad, 1);
  }
  chart_->replot();
}

// The right axis of the capacity: the left axis's range as a share of the rated capacity, shown
// where the pack's flights have capacities and a rated capacity is known.
void PackView::ScaleHealthAxis() {
  QCPAxisRect* rect = rects_[kCapacitySeries];
  QCPAxis* health = rect->axis(QCPAxis::atRight);
  const bool shown = std::isfinite(healthAxisRatedMah_) && !points_[kCapacitySeries].empty();
  health->setVisible(shown);
  if (!shown) return;
  const QCPRange mah = rect->axis(QCPAxis::atLeft)->range();
  health->setRange(mah.lower / healthAxisRatedMah_ * 100.0,
                   mah.upper / healthAxisRatedMah_ * 100.0);
}

std::vector<PackView::Point> PackView::SeriesPoints(PackSeries series) const {
  std::vector<Point> points;
  for (const QCPGraph* marks : marks_[static_cast<std::size_t>(series)]) {
    const QColor color = marks->scatterStyle().brush().color();
    for (auto it = marks->data()->constBegin(); it != marks->data()->constEnd(); ++it)
      points.push_back({it->key, it->value, color});
  }
  std::stable_sort(points.begin(), points.end(),
                   [](const Point& a, const Point& b) { return a.time < b.time; });
  return points;
}

bool PackView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == chart_ && event->type() == QEvent::MouseMove)
    ShowPointToolTip(static_cast<QMouseEvent*>(event));
  return QWidget::eventFilter(watched, event);
}

// The flight under the pointer, in a tool tip.
void PackView::ShowPointToolTip(QMouseEvent* event) {
  const int row = packList_->currentRow();
  if (data_.error || row < 0 || row >= static_cast<int>(data_.packs.size())) return;
  const QPointF at = event->position();
  double best = 8.0 * 8.0;
  int flight = -1;
  for (std::size_t s = 0; s < kSeries.size(); ++s) {
    if (!rects_[s]->rect().contains(at.toPoint())) continue;
    for (const PlotPoint& p : points_[s]) {
      const double dx = rects_[s]->axis(QCPAxis::atBottom)->coordToPixel(p.x) - at.x();
      const double dy = rects_[s]->axis(QCPAxis::atLeft)->coordToPixel(p.y) - at.y();
      if (dx * dx + dy * dy < best) {
        best = dx * dx + dy * dy;
        flight = p.flight;
      }
    }
  }
  const auto& flights = data_.packs[static_cast<std::size_t>(row)].flights;
  if (flight < 0) {
    QToolTip::hideText();
    return;
  }
  QToolTip::showText(event->globalPosition().toPoint(),
                     ToolTipText(flights[static_cast<std::size_t>(flight)]), chart_);
}

}  // namespace zelvana
