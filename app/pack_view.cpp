/*
 * Builds the pack window, reads the flight history off the GUI thread and shows one pack at a
 * time. StartLoad runs a load on a worker that hands back a complete PackHistoryData; FinishLoad
 * takes it over on the window's thread, ShowData refills the list, and ShowPack fills the labels,
 * detail fields and chart. An edited detail goes round the same loop: DetailsEdited passes it to
 * StartLoad, the worker stores it and the history is read anew. loadGeneration_ and
 * shownGeneration_ decide which result counts when loads overlap, and selected_ carries the choice
 * by name from one load to the next.
 */
#include "app/pack_view.h"

#include <qcustomplot.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QShortcut>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QtConcurrent>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <utility>

#include "app/icons.h"
#include "common/messages.h"
#include "model/verdict.h"

namespace zelvana {
namespace {

QString FlightsText(int count) {
  return count == 1 ? QStringLiteral("1 flight") : QStringLiteral("%1 flights").arg(count);
}

// The total comes from the pack's summary; the flights are counted here just to say how complete
// it is. With a total of 2350.4 and a finite usedMah on 2 of 3 flights the text reads "Charge
// drawn: 2350 mAh (2 of 3 flights log the current)".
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

// The limits come from named constants, so the text follows a change to them. Each arg() fills the
// lowest-numbered marker left, so the order of the calls must match %1 to %4.
QString LimitText() {
  return QStringLiteral(
             "Trend over the last %1 flights (shaded). A pack is flagged when its "
             "resistance rises %2 % or more, its discharge time to the threshold "
             "drops %3 % or more, or its capacity drops %4 % or more.")
      .arg(kTrendFlights)
      .arg(kResistanceRiseLimit)
      .arg(kDischargeDropLimit)
      .arg(kCapacityDropLimit);
}

// The latest flight with a capacity, and its state of health against the rated capacity it was
// measured against (the log's, else the pack's).
QString CapacityText(const PackOverview& pack) {
  // The flights are kept oldest first, so the search runs backwards and stops at the newest one
  // with a finite capacity; later flights without a figure are passed over.
  const auto latest = std::find_if(pack.flights.rbegin(), pack.flights.rend(), [](const auto& f) {
    return std::isfinite(f.flight.capacityMah);
  });
  if (latest == pack.flights.rend())
    return QStringLiteral("Capacity: unknown (no flight has a capacity figure yet)");
  const FlightRecord& f = latest->flight;
  QString text =
      QStringLiteral("Capacity: %1 mAh on the latest flight").arg(std::llround(f.capacityMah));
  // Both figures must be finite, or the rating is left out and the measured capacity stands alone.
  if (std::isfinite(f.stateOfHealthPercent) && std::isfinite(f.ratedCapacityMah))
    text += QStringLiteral(" (%1 % of %2 mAh rated)")
                .arg(std::llround(f.stateOfHealthPercent))
                .arg(std::llround(f.ratedCapacityMah));
  return text;
}

// The chemistry choice's entries: none (not set), then each chemistry.
constexpr std::array<std::optional<Chemistry>, 4> kChemistryChoices = {
    std::nullopt, Chemistry::kLiPo, Chemistry::kLiHv, Chemistry::kLiIon};

// LiPo leaves the switch and shares the final return, which also gives the function a result for a
// value that matches no case.
QString ChemistryName(const std::optional<Chemistry>& chemistry) {
  if (!chemistry) return QStringLiteral("not set");
  switch (*chemistry) {
    case Chemistry::kLiHv:
      return QStringLiteral("LiHV");
    case Chemistry::kLiIon:
      return QStringLiteral("Li-ion");
    case Chemistry::kLiPo:
      break;
  }
  return QStringLiteral("LiPo");
}

// NaN stands for an unknown rating and never equals itself, so a plain == would report a change
// between two unknown ratings, and leaving the field untouched would store and reload.
bool SameDetails(const PackDetails& a, const PackDetails& b) {
  const bool sameRated = std::isnan(a.ratedMah) ? std::isnan(b.ratedMah) : a.ratedMah == b.ratedMah;
  return sameRated && a.chemistry == b.chemistry;
}

}  // namespace

// Prepares the source without opening anything: `where` is the text for display, with the URL
// masked, while `open` holds its own copy of the full URL and runs later on the worker.
PackHistorySource PackHistorySource::FromUrl(const QString& url) {
  PackHistorySource source;
  const std::string text = url.toStdString();
  if (text.empty()) {
    try {
      source.where = QString::fromStdString(DefaultHistoryPath());
    } catch (const HistoryError&) {
      // Finding the default path can itself fail. The source is still returned, with a general
      // name to display.
      source.where = QStringLiteral("the default flight history");
    }
  } else {
    source.where = QString::fromStdString(MaskHistoryUrl(text));
  }
  source.open = [text] { return OpenFlightHistory(text); };
  return source;
}

// Runs on the worker and touches no widget. The history object lives inside the try block, so it
// is released before the result is returned.
PackHistoryData LoadPackHistory(const FlightHistoryOpener& open) {
  PackHistoryData data;
  try {
    const std::unique_ptr<FlightHistory> history = open();
    data.flightCount = history->FlightCount();
    for (PackSummary& summary : history->Packs()) {
      PackOverview pack;
      // The flights must be fetched before the summary is moved away in the next statement, since
      // the move may empty the pack name used as the key.
      pack.flights = history->PackFlights(summary.pack);
      pack.summary = std::move(summary);
      // PackTrend takes plain flight records, so they are copied out of the history entries in the
      // same oldest-first order.
      std::vector<FlightRecord> records;
      records.reserve(pack.flights.size());
      for (const HistoryFlight& f : pack.flights) records.push_back(f.flight);
      pack.trend = PackTrend(records);
      data.packs.push_back(std::move(pack));
    }
  } catch (const std::exception& error) {
    // Packs read before the failure are dropped, so a result with an error never carries half a
    // history.
    data = PackHistoryData{};
    data.error = QString::fromStdString(error.what());
  }
  return data;
}

std::optional<Rgb> VerdictColor(const FlightVerdict& verdict) {
  // As the main window's lamp.
  if (!verdict.verdict) return std::nullopt;
  return RowOf(*verdict.verdict).color;
}

// Qt::Window makes the view a window of its own although it has a parent, which still owns and
// deletes it. BuildLayout must come before Reload, because starting a load writes to the status
// and message labels.
PackView::PackView(PackHistorySource source, QWidget* parent)
    : QWidget(parent, Qt::Window), source_(std::move(source)) {
  setObjectName(QStringLiteral("packView"));
  setWindowTitle(QStringLiteral("Zelvana \u2013 Packs"));
  resize(1100, 800);
  BuildLayout();
  // Escape closes the window as it would a dialog; F5 reads the history again.
  connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
          &QWidget::close);
  connect(new QShortcut(QKeySequence::Refresh, this), &QShortcut::activated, this,
          &PackView::Reload);
  Reload();
}

// The worker's function holds copies of the opener and the edit and no pointer to the view, so a
// load may run on after the view is gone.
PackView::~PackView() {
  // A load still running reports to a watcher that dies with the view.
  ++loadGeneration_;
}

// Creates the widgets once; later loads just refill them. Widgets made without a parent get one
// when their layout or container is put in place.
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
  charge_->setWordWrap(false);
  capacity_ = label("capacityLabel");
  trend_ = label("trendLabel");
  flag_ = label("flagLabel");
  // A label does not paint its own background by default; without this the red set in the palette
  // below would not show.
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
  legend->setText(LegendText());
  legend->setTextInteractionFlags(Qt::NoTextInteraction);
  auto* limits = label("limitLabel");
  limits->setText(LimitText());
  QPalette grey = limits->palette();
  grey.setColor(QPalette::WindowText, QColor(0x60, 0x60, 0x60));
  limits->setPalette(grey);

  chart_ = new QCustomPlot;
  chart_->setObjectName(QStringLiteral("packChart"));
  chart_->setMinimumHeight(440);
  // BuildChart works on chart_, so the plot has to exist by now.
  BuildChart();

  auto* detail = new QWidget;
  auto* detailLayout = new QVBoxLayout(detail);
  detailLayout->setContentsMargins(0, 0, 0, 0);
  detailLayout->addWidget(packTitle_);
  auto* figures = new QHBoxLayout;
  figures->addWidget(flightCount_);
  figures->addSpacing(24);
  figures->addWidget(charge_);
  figures->addSpacing(24);
  figures->addWidget(capacity_, 1);
  byNumberBox_ = new QCheckBox(QStringLiteral("Space flights by &number"));
  byNumberBox_->setObjectName(QStringLiteral("byNumberBox"));
  byNumberBox_->setToolTip(
      QStringLiteral("One step per flight instead of the dates: for logs without a date, which "
                     "stand at the time they were recorded"));
  connect(byNumberBox_, &QCheckBox::toggled, this, &PackView::SetSpacedByNumber);
  figures->addWidget(byNumberBox_);
  detailLayout->addLayout(figures);

  // The pack's own details, stored in the history as they are edited.
  ratedBox_ = new QSpinBox;
  ratedBox_->setObjectName(QStringLiteral("ratedCapacityBox"));
  ratedBox_->setRange(0, 1000000);
  ratedBox_->setSingleStep(100);
  // The special text appears at the range's minimum, so 0 reads "unknown"; ShowDetails and
  // DetailsEdited translate between that 0 and an unknown rating.
  ratedBox_->setSpecialValueText(QStringLiteral("unknown"));
  ratedBox_->setKeyboardTracking(false);
  ratedBox_->setAccelerated(true);
  ratedBox_->setMinimumWidth(100);
  ratedBox_->setToolTip(
      QStringLiteral("The capacity printed on the pack; the state of health is the measured "
                     "capacity against it. 0: unknown. Stored in the flight history."));
  // editingFinished comes on Enter or when the field loses the focus, so typing 5000 does not
  // store 5, 50 and 500 on the way. It also comes without a change, which DetailsEdited filters
  // out.
  connect(ratedBox_, &QSpinBox::editingFinished, this, &PackView::DetailsEdited);
  chemistryBox_ = new QComboBox;
  chemistryBox_->setObjectName(QStringLiteral("chemistryBox"));
  chemistryBox_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
  // The entries take the order of kChemistryChoices, and ShowDetails and DetailsEdited use the
  // same index into that array. Adding or sorting entries here alone would pair names with the
  // wrong chemistry.
  for (const std::optional<Chemistry>& chemistry : kChemistryChoices)
    chemistryBox_->addItem(ChemistryName(chemistry));
  chemistryBox_->setToolTip(
      QStringLiteral("The cells' chemistry for the capacity figure; not set: LiPo, or LiHV "
                     "where the pack is charged above 4.25 V per cell. Stored in the flight "
                     "history."));
  // activated reports a choice by the user and not an index set by code, so filling the field does
  // not count as an edit.
  connect(chemistryBox_, &QComboBox::activated, this, &PackView::DetailsEdited);
  auto* ratedLabel = new QLabel(QStringLiteral("Rated capacity (m&Ah):"));
  ratedLabel->setBuddy(ratedBox_);
  auto* chemistryLabel = new QLabel(QStringLiteral("C&hemistry:"));
  chemistryLabel->setBuddy(chemistryBox_);
  auto* details = new QHBoxLayout;
  details->addWidget(ratedLabel);
  details->addWidget(ratedBox_);
  details->addSpacing(12);
  details->addWidget(chemistryLabel);
  details->addWidget(chemistryBox_);
  details->addStretch(1);
  detailLayout->addLayout(details);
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
  // The order fixes the page numbers: ShowMessage switches to 0, the message, and ShowData to 1,
  // the pack's details.
  pages_->addWidget(message_);
  pages_->addWidget(detail);

  auto* splitter = new QSplitter;
  splitter->addWidget(listBox);
  splitter->addWidget(pages_);
  splitter->setStretchFactor(1, 1);
  // 220 and 880 add up to the 1100 pixels of the window's initial width; with the stretch factor
  // above, extra width goes to the right pane.
  splitter->setSizes({220, 880});

  status_ = label("statusLabel");
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter, 1);
  layout->addWidget(status_);
}

void PackView::Reload() { StartLoad(std::nullopt); }

// Does nothing when no pack is chosen. Unlike DetailsEdited it does not compare with the stored
// details, so a call with a pack chosen always starts a load.
void PackView::StorePackDetails(const PackDetails& details) {
  const QString pack = SelectedPack();
  if (pack.isEmpty()) return;
  StartLoad(PackDetailsEdit{pack.toStdString(), details});
}

// Raising the counter makes Loading() true and outdates a load still under way. That load is not
// cancelled; its result is ignored. If load 3 ends after load 4 was started, FinishLoad(3) sees 3
// != 4 and returns.
void PackView::StartLoad(std::optional<PackDetailsEdit> edit) {
  const std::uint64_t generation = ++loadGeneration_;
  status_->setText(
      QStringLiteral("History: %1 \u2013 %2\u2026")
          .arg(source_.where, edit ? QStringLiteral("storing") : QStringLiteral("reading")));
  // The waiting message appears just while there is nothing to show; on a later reload the packs
  // already read stay visible.
  if (data_.packs.empty() && !data_.error)
    ShowMessage(QStringLiteral("Reading the flight history\u2026"));
  // The edit is stored on the same worker, before the history is read again; a history that
  // takes no writes still shows what it has.
  latestLoad_ = QtConcurrent::run([open = source_.open, edit = std::move(edit)] {
    std::optional<QString> storeError;
    // Wraps the opener so that the edit goes in between opening and reading, on the same history
    // object. A failed store is caught here because LoadPackHistory would turn the exception into
    // a load error and drop the packs.
    const FlightHistoryOpener openAndStore = [&]() {
      std::unique_ptr<FlightHistory> history = open();
      if (edit) {
        try {
          history->SetPackRatedCapacity(edit->pack, edit->details.ratedMah);
          history->SetPackChemistry(edit->pack, edit->details.chemistry);
        } catch (const std::exception& error) {
          storeError = QString::fromStdString(error.what());
        }
      }
      return history;
    };
    PackHistoryData read = LoadPackHistory(openAndStore);
    // LoadPackHistory knows nothing of the edit, so the store's error is added to its result here.
    read.storeError = storeError;
    return read;
  });
  // The watcher carries the end of the load back to the view's thread. It is connected before
  // setFuture so that a load that ends at once is not missed, and it goes through deleteLater
  // because it is still sending its signal.
  auto* watcher = new QFutureWatcher<PackHistoryData>(this);
  connect(watcher, &QFutureWatcher<PackHistoryData>::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    FinishLoad(generation);
  });
  watcher->setFuture(latestLoad_);
}

bool PackView::Loading() const { return shownGeneration_ != loadGeneration_; }

// Calls FinishLoad itself, since the watcher's signal needs the event loop. When that signal
// arrives later, the generation is already shown and the call returns, so loaded() is not sent
// twice.
void PackView::WaitForLoad() {
  latestLoad_.waitForFinished();
  FinishLoad(loadGeneration_);
}

void PackView::FinishLoad(std::uint64_t generation) {
  // Only the latest load is shown, once.
  if (generation != loadGeneration_ || generation == shownGeneration_) return;
  // Marked as shown before loaded() is sent, so a slot on that signal finds Loading() false and
  // may start the next load.
  shownGeneration_ = generation;
  // latestLoad_ belongs to the newest generation, which the check above has matched, so this is
  // the result of the load that has just ended.
  data_ = latestLoad_.result();
  ShowData();
  emit loaded();
}

void PackView::ShowData() {
  status_->setText(data_.storeError ? QStringLiteral("History: %1 \u2013 the pack's details "
                                                     "could not be stored: %2")
                                          .arg(source_.where, *data_.storeError)
                                    : QStringLiteral("History: %1").arg(source_.where));
  // Blocked until the function returns: refilling the list would otherwise call ShowPack through
  // currentRowChanged. The early returns below leave selected_ alone, so the choice survives a
  // failed load.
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
                    ? QStringLiteral("No flights in the history yet.\n\nLogs analysed with "
                                     "zelvana-cli --history, or opened in this window, are "
                                     "recorded here with their pack.")
                    : QStringLiteral("%1 in the history, none with a pack yet.\n\nName the pack "
                                     "of a flight to follow it here.")
                          .arg(FlightsText(data_.flightCount)));
    return;
  }
  // Falls back to the first row when the pack chosen before is gone. With A, B and C in the list
  // and B in selected_ the row is 1; without B it is 0.
  int chosen = 0;
  for (std::size_t i = 0; i < data_.packs.size(); ++i) {
    const PackOverview& pack = data_.packs[i];
    const QString name = QString::fromStdString(pack.summary.pack);
    auto* item = new QListWidgetItem(name + QStringLiteral("  (") +
                                     QString::number(pack.summary.flights) + QLatin1Char(')'));
    // The row's text also holds the flight count, as in "A1  (12)", so the bare name is kept as
    // item data.
    item->setData(Qt::UserRole, name);
    item->setData(Qt::UserRole + 1, pack.trend.flagged);
    // Every row has room for the icon, so that the rows have one height.
    QPixmap blank(packList_->iconSize());
    blank.fill(Qt::transparent);
    item->setIcon(QIcon(blank));
    if (pack.trend.flagged) {
      item->setIcon(FlaggedPackIcon(style()));
      item->setForeground(QColor::fromRgb(kRed).darker(120));
      item->setToolTip(QStringLiteral("The trend of this pack crosses a limit"));
    }
    packList_->addItem(item);
    if (name == selected_) chosen = static_cast<int>(i);
  }
  packList_->setCurrentRow(chosen);
  pages_->setCurrentIndex(1);
  // Called directly because the list's signals are still blocked.
  ShowPack(chosen);
}

// Also empties the chart's lines, marks and points: the points hold indexes into a pack's flights
// and would be stale once data_ has changed.
void PackView::ShowMessage(const QString& text) {
  message_->setText(text);
  pages_->setCurrentIndex(0);
  for (std::size_t s = 0; s < lines_.size(); ++s) {
    lines_[s]->data()->clear();
    for (QCPGraph* marks : marks_[s]) marks->data()->clear();
    points_[s].clear();
  }
}

// Serves the checkbox and callers in code. When the box is off, a call with true makes setChecked
// send toggled, which enters this method again; the inner call sets byNumber_ and redraws, and the
// outer one then finds the value equal and returns.
void PackView::SetSpacedByNumber(bool byNumber) {
  byNumberBox_->setChecked(byNumber);
  if (byNumber == byNumber_) return;
  byNumber_ = byNumber;
  ShowPack(packList_->currentRow());
}

QStringList PackView::PackNames() const {
  QStringList names;
  for (const PackOverview& pack : data_.packs) names << QString::fromStdString(pack.summary.pack);
  return names;
}

// Goes by the list's current row and not by selected_, which may still name a pack from before a
// failed load.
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
  // The change of row shows the pack through currentRowChanged; if the row is already current,
  // nothing is redrawn.
  packList_->setCurrentRow(static_cast<int>(row));
  return true;
}

// An index outside the packs is ignored, which covers the -1 the list gives when no row is
// current.
void PackView::ShowPack(int index) {
  if (data_.error || index < 0 || index >= static_cast<int>(data_.packs.size())) return;
  const PackOverview& pack = data_.packs[static_cast<std::size_t>(index)];
  // Remembered by name, because the row numbers can shift when the next load adds or removes
  // packs.
  selected_ = QString::fromStdString(pack.summary.pack);
  packTitle_->setText(QStringLiteral("Pack ") + selected_);
  flightCount_->setText(FlightsText(pack.summary.flights));
  charge_->setText(ChargeText(pack));
  ShowDetails(pack);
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

// Fills the fields with their signals blocked, so that showing a pack is not taken for an edit and
// does not store anything.
void PackView::ShowDetails(const PackOverview& pack) {
  capacity_->setText(CapacityText(pack));
  const PackDetails& details = pack.summary.details;
  const QSignalBlocker blockRated(ratedBox_);
  const QSignalBlocker blockChemistry(chemistryBox_);
  ratedBox_->setValue(
      std::isfinite(details.ratedMah) ? static_cast<int>(std::llround(details.ratedMah)) : 0);
  // The position in the array is the entry's index: a pack without a chemistry gives 0 and kLiHv
  // gives 2.
  const auto choice =
      std::find(kChemistryChoices.begin(), kChemistryChoices.end(), details.chemistry);
  chemistryBox_->setCurrentIndex(static_cast<int>(choice - kChemistryChoices.begin()));
}

// Stores the rated capacity and chemistry as the fields show them, where they changed.
void PackView::DetailsEdited() {
  const int row = packList_->currentRow();
  if (data_.error || row < 0 || row >= static_cast<int>(data_.packs.size())) return;
  PackDetails edited;
  // A field at 0 means unknown and leaves ratedMah at its default.
  if (ratedBox_->value() > 0) edited.ratedMah = ratedBox_->value();
  const int choice = chemistryBox_->currentIndex();
  if (choice >= 0 && choice < static_cast<int>(kChemistryChoices.size()))
    edited.chemistry = kChemistryChoices[static_cast<std::size_t>(choice)];
  // Compares with what the last load read; without this, merely leaving the field would write to
  // the history and read it again.
  if (SameDetails(edited, data_.packs[static_cast<std::size_t>(row)].summary.details)) return;
  StorePackDetails(edited);
}

// Keeps one view per parent, which must not be null. The URL is held as a property on the view, so
// a later call can tell whether the open window shows the same history.
PackView* ShowPackView(QWidget* parent, const QString& url) {
  auto* view = parent->findChild<PackView*>(QString(), Qt::FindDirectChildrenOnly);
  // A view of another history (the setting changed) gives way to one of this history.
  if (view && view->property("historyUrl").toString() != url) {
    // Deleted at once, so the old view is no longer among the parent's children when the new one
    // is made.
    delete view;
    view = nullptr;
  }
  if (view) {
    // An open view has to be told to read again; a new one starts its first load in its
    // constructor.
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
