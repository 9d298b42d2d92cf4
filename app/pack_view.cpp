#include "app/pack_view.h"

#include <qcustomplot.h>

#include <QDateTime>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimeZone>
#include <QToolTip>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include "common/messages.h"

namespace zelvana {
namespace {

// The marks of one verdict class: its verdict text (empty: no verdict) and shape. The shapes
// are filled with the brush (QCustomPlot's ssDisc would take the pen's colour).
struct MarkClass {
  std::string_view verdict;
  const char* name;
  QCPScatterStyle::ScatterShape shape;
};
constexpr std::array<MarkClass, 5> kMarkClasses = {{
    {msg::kVerdictGood, "good", QCPScatterStyle::ssCircle},
    {msg::kVerdictNeedsObservation, "observe", QCPScatterStyle::ssCircle},
    {msg::kVerdictCritical, "critical", QCPScatterStyle::ssCircle},
    {msg::kVerdictWaste, "waste", QCPScatterStyle::ssCrossCircle},
    {{}, "none", QCPScatterStyle::ssCircle},
}};
constexpr std::size_t kNoVerdictClass = kMarkClasses.size() - 1;

std::size_t MarkClassOf(const std::string& verdict) {
  for (std::size_t i = 0; i < kNoVerdictClass; ++i)
    if (verdict == kMarkClasses[i].verdict) return i;
  return kNoVerdictClass;
}

QColor MarkColor(std::size_t markClass) {
  const std::optional<Rgb> rgb = VerdictColor(kMarkClasses[markClass].verdict);
  return rgb ? QColor::fromRgb(*rgb) : PackView::NoVerdictColor();
}

struct SeriesLook {
  const char* name;
  const char* axisTitle;
};
constexpr std::array<SeriesLook, 3> kSeries = {{
    {"discharge", "Discharge to\nthreshold (s)"},
    {"voltage", "Minimum\nvoltage (V)"},
    {"resistance", "Resistance\n(m\u03a9)"},
}};

// The series' value of a flight; NaN where the flight has none.
double SeriesValue(const FlightRecord& f, std::size_t series) {
  switch (static_cast<PackSeries>(series)) {
    case PackSeries::kDischargeSeconds:
      return f.dischargeSeconds && *f.dischargeSeconds > 0 ? *f.dischargeSeconds : NAN;
    case PackSeries::kMinimumVoltage:
      return f.minimumVoltage > 0 ? f.minimumVoltage : NAN;
    case PackSeries::kResistance:
      return f.resistanceMilliohm > 0 ? f.resistanceMilliohm : NAN;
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

QString FlightsText(int count) {
  return count == 1 ? QStringLiteral("1 flight") : QStringLiteral("%1 flights").arg(count);
}

QString ChargeText(const PackOverview& pack) {
  const auto known =
      std::count_if(pack.flights.begin(), pack.flights.end(),
                    [](const HistoryFlight& f) { return std::isfinite(f.flight.usedMah); });
  if (known == 0 || !std::isfinite(pack.summary.totalMah))
    return QStringLiteral("Charge drawn: unknown (the logs have no current)");
  QString text = QStringLiteral("Charge drawn: %1 mAh").arg(std::llround(pack.summary.totalMah));
  if (known < static_cast<long>(pack.flights.size()))
    text +=
        QStringLiteral(" (%1 of %2 flights log the current)").arg(known).arg(pack.flights.size());
  return text;
}

QString LimitText() {
  return QStringLiteral(
             "Trend over the last %1 flights (shaded). A pack is flagged when its resistance rises "
             "%2 % "
             "or more, or its discharge time to the threshold drops %3 % or more.")
      .arg(kTrendFlights)
      .arg(kResistanceRiseLimit)
      .arg(kDischargeDropLimit);
}

QString ToolTipText(const HistoryFlight& f) {
  QStringList lines;
  lines << QString::fromStdString(f.flownAt) + QStringLiteral(" UTC") +
               (f.timeKind == TimeKind::kCalendar ? QString() : QStringLiteral(" (recorded)"));
  lines << QString::fromStdString(f.fileName) + QStringLiteral(", segment ") +
               QString::number(f.flight.segment);
  lines << QStringLiteral("Verdict: ") + (f.flight.verdict.empty()
                                              ? QStringLiteral("none")
                                              : QString::fromStdString(f.flight.verdict));
  if (f.flight.dischargeSeconds)
    lines << QStringLiteral("Discharge to threshold: %1 s").arg(*f.flight.dischargeSeconds);
  if (std::isfinite(f.flight.minimumVoltage))
    lines << QStringLiteral("Minimum voltage: %1 V").arg(f.flight.minimumVoltage, 0, 'f', 2);
  if (std::isfinite(f.flight.resistanceMilliohm))
    lines << QStringLiteral("Resistance: %1 m\u03a9").arg(f.flight.resistanceMilliohm, 0, 'f', 1);
  if (std::isfinite(f.flight.usedMah))
    lines << QStringLiteral("Charge drawn: %1 mAh").arg(std::llround(f.flight.usedMah));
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

PackHistorySource PackHistorySource::FromUrl(const QString& url) {
  PackHistorySource source;
  const std::string text = url.toStdString();
  if (text.empty()) {
    try {
      source.where = QString::fromStdString(DefaultHistoryPath());
    } catch (const HistoryError&) {
      source.where = QStringLiteral("the default flight history");
    }
  } else {
    source.where = QString::fromStdString(MaskHistoryUrl(text));
  }
  source.open = [text] { return OpenFlightHistory(text); };
  return source;
}

PackHistoryData LoadPackHistory(const FlightHistoryOpener& open) {
  PackHistoryData data;
  try {
    const std::unique_ptr<FlightHistory> history = open();
    data.flightCount = history->FlightCount();
    for (PackSummary& summary : history->Packs()) {
      PackOverview pack;
      pack.flights = history->PackFlights(summary.pack);
      pack.summary = std::move(summary);
      std::vector<FlightRecord> records;
      records.reserve(pack.flights.size());
      for (const HistoryFlight& f : pack.flights) records.push_back(f.flight);
      pack.trend = PackTrend(records);
      data.packs.push_back(std::move(pack));
    }
  } catch (const std::exception& error) {
    data = PackHistoryData{};
    data.error = QString::fromStdString(error.what());
  }
  return data;
}

std::optional<Rgb> VerdictColor(std::string_view verdict) {
  // As the main window's lamp: green, yellow, red, and red for "Waste!".
  if (verdict == msg::kVerdictGood) return kGreen;
  if (verdict == msg::kVerdictNeedsObservation) return kYellow;
  if (verdict == msg::kVerdictCritical || verdict == msg::kVerdictWaste) return kRed;
  return std::nullopt;
}

QColor PackView::NoVerdictColor() { return QColor(0xa0, 0xa0, 0xa0); }

PackView::PackView(PackHistorySource source, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)) {
  setObjectName(QStringLiteral("packView"));
  setWindowTitle(QStringLiteral("Zelvana \u2013 Packs"));
  resize(1100, 720);
  BuildLayout();
  Reload();
}

PackView::~PackView() {
  // A load still running reports to a watcher that dies with the view.
  ++loadGeneration_;
}

void PackView::BuildLayout() {
  packList_ = new QListWidget;
  packList_->setObjectName(QStringLiteral("packList"));
  packList_->setMinimumWidth(180);
  packList_->setIconSize(QSize(16, 16));
  connect(packList_, &QListWidget::currentRowChanged, this, &PackView::ShowPack);
  auto* reload = new QPushButton(QStringLiteral("&Reload"));
  reload->setObjectName(QStringLiteral("reloadButton"));
  connect(reload, &QPushButton::clicked, this, &PackView::Reload);
  auto* listBox = new QWidget;
  auto* listLayout = new QVBoxLayout(listBox);
  listLayout->setContentsMargins(0, 0, 0, 0);
  auto* listTitle = new QLabel(QStringLiteral("<b>Packs</b>"));
  listLayout->addWidget(listTitle);
  listLayout->addWidget(packList_, 1);
  listLayout->addWidget(reload);

  const auto label = [](const char* name) {
    auto* l = new QLabel;
    l->setObjectName(QString::fromLatin1(name));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setWordWrap(true);
    return l;
  };
  packTitle_ = label("packTitle");
  QFont titleFont = packTitle_->font();
  titleFont.setPointSizeF(titleFont.pointSizeF() * 1.4);
  titleFont.setBold(true);
  packTitle_->setFont(titleFont);
  flightCount_ = label("flightCountLabel");
  charge_ = label("chargeLabel");
  trend_ = label("trendLabel");
  flag_ = label("flagLabel");
  flag_->setAutoFillBackground(true);
  flag_->setMargin(6);
  QPalette flagPalette = flag_->palette();
  flagPalette.setColor(QPalette::Window, QColor::fromRgb(kRed));
  flagPalette.setColor(QPalette::WindowText, Qt::white);
  flag_->setPalette(flagPalette);
  QFont flagFont = flag_->font();
  flagFont.setBold(true);
  flag_->setFont(flagFont);
  auto* legend = label("legendLabel");
  QString legendText;
  for (std::size_t i = 0; i < kMarkClasses.size(); ++i) {
    const QString glyph = kMarkClasses[i].shape == QCPScatterStyle::ssCrossCircle
                              ? QStringLiteral("\u2297")
                              : QStringLiteral("\u25cf");
    const QString name = i == kNoVerdictClass ? QStringLiteral("no verdict")
                                              : QString::fromUtf8(kMarkClasses[i].verdict.data(),
                                                                  kMarkClasses[i].verdict.size());
    legendText += QStringLiteral("<span style=\"color:%1\">%2</span>&nbsp;%3&nbsp;&nbsp; ")
                      .arg(MarkColor(i).darker(i == 1 ? 130 : 100).name(), glyph, name);
  }
  legend->setText(legendText);
  legend->setTextInteractionFlags(Qt::NoTextInteraction);
  auto* limits = label("limitLabel");
  limits->setText(LimitText());
  QPalette grey = limits->palette();
  grey.setColor(QPalette::WindowText, QColor(0x60, 0x60, 0x60));
  limits->setPalette(grey);

  chart_ = new QCustomPlot;
  chart_->setObjectName(QStringLiteral("packChart"));
  chart_->setMinimumHeight(360);
  BuildChart();

  auto* detail = new QWidget;
  auto* detailLayout = new QVBoxLayout(detail);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->addWidget(packTitle_);
  auto* figures = new QHBoxLayout;
  figures->addWidget(flightCount_);
  figures->addSpacing(24);
  figures->addWidget(charge_, 1);
  detailLayout->addLayout(figures);
  detailLayout->addWidget(flag_);
  detailLayout->addWidget(trend_);
  detailLayout->addWidget(chart_, 1);
  detailLayout->addWidget(legend);
  detailLayout->addWidget(limits);

  message_ = label("messageLabel");
  message_->setAlignment(Qt::AlignCenter);
  message_->setMargin(24);

  pages_ = new QStackedWidget;
  pages_->setObjectName(QStringLiteral("packPages"));
  pages_->addWidget(message_);
  pages_->addWidget(detail);

  auto* splitter = new QSplitter;
  splitter->addWidget(listBox);
  splitter->addWidget(pages_);
  splitter->setStretchFactor(1, 1);
  splitter->setSizes({220, 880});

  status_ = label("statusLabel");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter, 1);
  layout->addWidget(status_);
}

void PackView::BuildChart() {
  chart_->plotLayout()->clear();
  auto* margins = new QCPMarginGroup(chart_);
  auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
  ticker->setTimeZone(QTimeZone::utc());
  ticker->setDateTimeFormat(QStringLiteral("yyyy-MM-dd"));
  ticker->setTickCount(6);
  for (std::size_t s = 0; s < kSeries.size(); ++s) {
    auto* rect = new QCPAxisRect(chart_);
    chart_->plotLayout()->addElement(static_cast<int>(s), 0, rect);
    rect->setMarginGroup(QCP::msLeft | QCP::msRight, margins);
    rect->setRangeDrag(Qt::Horizontal);
    rect->setRangeZoom(Qt::Horizontal);
    QCPAxis* time = rect->axis(QCPAxis::atBottom);
    time->setTicker(ticker);
    time->setTickLabels(s + 1 == kSeries.size());
    rect->axis(QCPAxis::atLeft)->setLabel(QString::fromUtf8(kSeries[s].axisTitle));
    rects_[s] = rect;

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
      marks->setScatterStyle(QCPScatterStyle(kMarkClasses[c].shape, QPen(QColor(0x30, 0x30, 0x30)),
                                             QBrush(MarkColor(c)), 10));
      marks_[s].push_back(marks);
    }
  }
  // The three rects show one time span: a drag or zoom in one moves them all.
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

void PackView::Reload() {
  const std::uint64_t generation = ++loadGeneration_;
  status_->setText(QStringLiteral("History: %1 \u2013 reading\u2026").arg(source_.where));
  if (data_.packs.empty() && !data_.error)
    ShowMessage(QStringLiteral("Reading the flight history\u2026"));
  latestLoad_ = QtConcurrent::run([open = source_.open] { return LoadPackHistory(open); });
  auto* watcher = new QFutureWatcher<PackHistoryData>(this);
  connect(watcher, &QFutureWatcher<PackHistoryData>::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    FinishLoad(generation);
  });
  watcher->setFuture(latestLoad_);
}

bool PackView::Loading() const { return shownGeneration_ != loadGeneration_; }

void PackView::WaitForLoad() {
  latestLoad_.waitForFinished();
  FinishLoad(loadGeneration_);
}

void PackView::FinishLoad(std::uint64_t generation) {
  // Only the latest load is shown, once.
  if (generation != loadGeneration_ || generation == shownGeneration_) return;
  shownGeneration_ = generation;
  data_ = latestLoad_.result();
  ShowData();
  emit loaded();
}

void PackView::ShowData() {
  status_->setText(QStringLiteral("History: %1").arg(source_.where));
  const QSignalBlocker block(packList_);
  packList_->clear();
  if (data_.error) {
    ShowMessage(QStringLiteral("The flight history cannot be shown.\n\n%1\n\nThe analysis of "
                               "logs works without it.")
                    .arg(*data_.error));
    return;
  }
  if (data_.packs.empty()) {
    ShowMessage(data_.flightCount == 0
                    ? QStringLiteral("No flights in the history yet.\n\nEvery analysed log is "
                                     "recorded here with its pack.")
                    : QStringLiteral("%1 in the history, none with a pack yet.\n\nName the pack "
                                     "of a flight to follow it here.")
                          .arg(FlightsText(data_.flightCount)));
    return;
  }
  int chosen = 0;
  for (std::size_t i = 0; i < data_.packs.size(); ++i) {
    const PackOverview& pack = data_.packs[i];
    const QString name = QString::fromStdString(pack.summary.pack);
    auto* item = new QListWidgetItem(name + QStringLiteral("  (") +
                                     QString::number(pack.summary.flights) + QLatin1Char(')'));
    item->setData(Qt::UserRole, name);
    item->setData(Qt::UserRole + 1, pack.trend.flagged);
    // Every row has room for the icon, so that the rows have one height.
    QPixmap blank(packList_->iconSize());
    blank.fill(Qt::transparent);
    item->setIcon(QIcon(blank));
    if (pack.trend.flagged) {
      item->setIcon(style()->standardIcon(QStyle::SP_MessageBoxWarning));
      item->setForeground(QColor::fromRgb(kRed).darker(120));
      item->setToolTip(QStringLiteral("The trend of this pack crosses a limit"));
    }
    packList_->addItem(item);
    if (name == selected_) chosen = static_cast<int>(i);
  }
  packList_->setCurrentRow(chosen);
  pages_->setCurrentIndex(1);
  ShowPack(chosen);
}

void PackView::ShowMessage(const QString& text) {
  message_->setText(text);
  pages_->setCurrentIndex(0);
  for (std::size_t s = 0; s < kSeries.size(); ++s) {
    lines_[s]->data()->clear();
    for (QCPGraph* marks : marks_[s]) marks->data()->clear();
    points_[s].clear();
  }
}

QStringList PackView::PackNames() const {
  QStringList names;
  for (const PackOverview& pack : data_.packs) names << QString::fromStdString(pack.summary.pack);
  return names;
}

QString PackView::SelectedPack() const {
  const int row = packList_->currentRow();
  if (data_.error || row < 0 || row >= static_cast<int>(data_.packs.size())) return {};
  return QString::fromStdString(data_.packs[static_cast<std::size_t>(row)].summary.pack);
}

bool PackView::SelectPack(const QString& pack) {
  if (data_.error) return false;
  const QStringList names = PackNames();
  const auto row = names.indexOf(pack);
  if (row < 0) return false;
  packList_->setCurrentRow(static_cast<int>(row));
  return true;
}

void PackView::ShowPack(int index) {
  if (data_.error || index < 0 || index >= static_cast<int>(data_.packs.size())) return;
  const PackOverview& pack = data_.packs[static_cast<std::size_t>(index)];
  selected_ = QString::fromStdString(pack.summary.pack);
  packTitle_->setText(QStringLiteral("Pack ") + selected_);
  flightCount_->setText(FlightsText(pack.summary.flights));
  charge_->setText(ChargeText(pack));
  QStringList trend;
  for (const std::string& text : pack.trend.texts) trend << QString::fromStdString(text);
  if (trend.isEmpty())
    trend << QStringLiteral("Too few flights with figures for a trend (%1 are needed).")
                 .arg(kTrendMinFlights);
  trend_->setText(trend.join(QLatin1Char('\n')));
  flag_->setVisible(pack.trend.flagged);
  flag_->setText(pack.trend.flagged ? QStringLiteral("\u26a0 Wearing: the trend of this pack "
                                                     "crosses the limit. Check it before the "
                                                     "next flight.")
                                    : QString());
  PlotPack(pack);
}

void PackView::PlotPack(const PackOverview& pack) {
  double first = NAN, last = NAN;
  for (std::size_t s = 0; s < kSeries.size(); ++s) {
    std::vector<PlotPoint>& points = points_[s];
    points.clear();
    QVector<double> lineX, lineY;
    std::vector<QVector<double>> markX(kMarkClasses.size()), markY(kMarkClasses.size());
    double low = INFINITY, high = -INFINITY;
    for (std::size_t i = 0; i < pack.flights.size(); ++i) {
      const HistoryFlight& f = pack.flights[i];
      const double x = FlownAtSeconds(f.flownAt);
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
  // The band starts halfway between the last flight before the trend's flights and the first
  // of them.
  const std::size_t from = pack.flights.size() > static_cast<std::size_t>(kTrendFlights)
                               ? pack.flights.size() - kTrendFlights
                               : 0;
  double bandFrom = NAN;
  if (!pack.flights.empty()) {
    bandFrom = FlownAtSeconds(pack.flights[from].flownAt);
    if (from > 0) bandFrom = (bandFrom + FlownAtSeconds(pack.flights[from - 1].flownAt)) / 2;
  }
  // Dates for a span of days, times of day within a short span.
  const double span = std::isfinite(first) ? last - first : 0;
  const double pad = span > 0 ? span * 0.04 : 12 * 3600.0;
  auto ticker = qSharedPointerDynamicCast<QCPAxisTickerDateTime>(
      rects_.back()->axis(QCPAxis::atBottom)->ticker());
  ticker->setDateTimeFormat(span > 3 * 86400.0 ? QStringLiteral("yyyy-MM-dd")
                                               : QStringLiteral("yyyy-MM-dd\nHH:mm"));
  if (std::isfinite(first))
    rects_.back()->axis(QCPAxis::atBottom)->setRange(first - pad, last + pad);
  const bool banded = !pack.trend.texts.empty() && std::isfinite(bandFrom) && std::isfinite(first);
  for (QCPItemRect* band : trendBands_) {
    band->setVisible(banded);
    band->topLeft->setCoords(from > 0 ? bandFrom : first - pad, 0);
    band->bottomRight->setCoords(last + pad, 1);
  }
  chart_->replot();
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

PackView* ShowPackView(QWidget* parent, const QString& url) {
  auto* view = parent->findChild<PackView*>(QString(), Qt::FindDirectChildrenOnly);
  // A view of another history (the setting changed) gives way to one of this history.
  if (view && view->property("historyUrl").toString() != url) {
    delete view;
    view = nullptr;
  }
  if (view) {
    view->Reload();
  } else {
    view = new PackView(PackHistorySource::FromUrl(url), parent);
    view->setProperty("historyUrl", url);
  }
  view->show();
  view->raise();
  view->activateWindow();
  return view;
}

}  // namespace zelvana
