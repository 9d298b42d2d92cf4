// The "Packs" window: pick a pack from the flight history and see its flights over time
// (discharge seconds, minimum voltage, resistance and capacity with the state of health, each
// point in its verdict's colour), its flight count, the charge drawn and the trend of its recent
// flights, flagged when the trend crosses a limit; the pack's rated capacity and chemistry are
// edited here and stored in the history. The history is read on a worker thread, so a slow server
// never stalls the window; a history that cannot be opened is named in the view with the reason.
#pragma once

#include <QColor>
#include <QFuture>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/flight_history.h"
#include "battery/pack_trend.h"
#include "model/analysis_result.h"

class QCPAxisRect;
class QCPAxisTickerDateTime;
class QCPAxisTickerFixed;
class QCPGraph;
class QCPItemRect;
class QCustomPlot;
class QCheckBox;
class QComboBox;
class QSpinBox;
class QLabel;
class QListWidget;
class QMouseEvent;
class QStackedWidget;

namespace zelvana {

// Opens the history; runs on a worker thread and may throw (HistoryError for a history that
// cannot be opened).
using FlightHistoryOpener = std::function<std::unique_ptr<FlightHistory>()>;

// Where the view reads its history from.
struct PackHistorySource {
  QString where;  // for the view's texts, never with a password
  FlightHistoryOpener open;

  // The history at `url` as OpenFlightHistory reads it (empty: the default file).
  static PackHistorySource FromUrl(const QString& url);
};

// One pack with its flights, oldest first, and their trend.
struct PackOverview {
  PackSummary summary;
  std::vector<HistoryFlight> flights;
  PackTrendResult trend;
};

// Everything the view shows, read in one go.
struct PackHistoryData {
  std::vector<PackOverview> packs;    // by name
  int flightCount = 0;                // every flight of the history, with or without a pack
  std::optional<QString> error;       // why the history could not be opened or read
  std::optional<QString> storeError;  // why the details just edited could not be stored
};

// Reads every pack of the history that `open` gives; never throws.
PackHistoryData LoadPackHistory(const FlightHistoryOpener& open);

// A pack's details to store before the history is read again.
struct PackDetailsEdit {
  std::string pack;
  PackDetails details;
};

// The colour of a verdict as the main window's lamp shows it; nullopt where the lamp stays
// dark (no verdict).
std::optional<Rgb> VerdictColor(const FlightVerdict& verdict);

enum class PackSeries { kDischargeSeconds, kMinimumVoltage, kResistance, kCapacity };
inline constexpr std::size_t kPackSeriesCount = 4;

class PackView : public QWidget {
  Q_OBJECT

 public:
  explicit PackView(PackHistorySource source, QWidget* parent = nullptr);
  ~PackView() override;

  // Reads the history again on a worker thread; the chosen pack stays chosen.
  void Reload();
  bool Loading() const;
  // Blocks until the latest load has ended and shows what it read.
  void WaitForLoad();

  QStringList PackNames() const;
  QString SelectedPack() const;
  // Chooses a pack by name; false when the history has no such pack.
  bool SelectPack(const QString& pack);

  // Stores the chosen pack's rated capacity (NaN: unknown) and chemistry (none: not set) on a
  // worker thread, then reads the history again; the rated capacity field and the chemistry
  // choice do this when edited.
  void StorePackDetails(const PackDetails& details);

  // The rated capacity the capacity chart's right axis (state of health, %) is scaled by: the
  // pack's, else the one its latest flight was measured against; NaN (no axis) where none.
  double HealthAxisRatedMah() const { return healthAxisRatedMah_; }

  // Spaces the flights by their number (1 for the oldest) instead of their dates: for flights
  // whose logs have no date (they stand at the time they were recorded) or that were flown
  // close together.
  void SetSpacedByNumber(bool byNumber);

  // One plotted point: the flight's time (seconds since 1970, UTC) or number, its value and
  // the colour of its mark.
  struct Point {
    double time = 0;
    double value = 0;
    QColor color;
  };
  // The points of one series of the chosen pack as the chart holds them, by time.
  std::vector<Point> SeriesPoints(PackSeries series) const;
  // The colour of the marks of flights without a verdict.
  static QColor NoVerdictColor();

 signals:
  // A load ended and its result is shown.
  void loaded();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct PlotPoint {
    double x = 0;
    double y = 0;
    int flight = 0;  // index into the chosen pack's flights
  };

  static QString LegendText();
  void BuildLayout();
  void BuildChart();
  void FinishLoad(std::uint64_t generation);
  void StartLoad(std::optional<PackDetailsEdit> edit);
  void ShowDetails(const PackOverview& pack);
  void DetailsEdited();
  void ScaleHealthAxis();
  void ShowData();
  void ShowMessage(const QString& text);
  void ShowPack(int index);
  void PlotPack(const PackOverview& pack);
  void ShowPointToolTip(QMouseEvent* event);

  PackHistorySource source_;
  PackHistoryData data_;
  QString selected_;  // the chosen pack's name, kept across loads
  std::uint64_t loadGeneration_ = 0;
  std::uint64_t shownGeneration_ = 0;
  QFuture<PackHistoryData> latestLoad_;

  QListWidget* packList_ = nullptr;
  QStackedWidget* pages_ = nullptr;
  QLabel* message_ = nullptr;
  QLabel* packTitle_ = nullptr;
  QLabel* flightCount_ = nullptr;
  QLabel* charge_ = nullptr;
  QLabel* capacity_ = nullptr;
  QSpinBox* ratedBox_ = nullptr;
  QComboBox* chemistryBox_ = nullptr;
  QLabel* trend_ = nullptr;
  QLabel* flag_ = nullptr;
  QLabel* status_ = nullptr;
  bool byNumber_ = false;
  QCheckBox* byNumberBox_ = nullptr;
  QCustomPlot* chart_ = nullptr;
  QSharedPointer<QCPAxisTickerDateTime> dateTicker_;
  QSharedPointer<QCPAxisTickerFixed> numberTicker_;
  double healthAxisRatedMah_ = std::numeric_limits<double>::quiet_NaN();
  std::array<QCPAxisRect*, kPackSeriesCount> rects_{};
  std::array<QCPGraph*, kPackSeriesCount> lines_{};
  std::array<QCPItemRect*, kPackSeriesCount> trendBands_{};
  std::array<std::vector<QCPGraph*>, kPackSeriesCount> marks_{};  // one graph per verdict class
  std::array<std::vector<PlotPoint>, kPackSeriesCount> points_{};
};

// Shows the pack window of `parent` on the history at `url` (empty: the default file): the one
// already open is read again and raised, else a new one is opened.
PackView* ShowPackView(QWidget* parent, const QString& url);

}  // namespace zelvana
