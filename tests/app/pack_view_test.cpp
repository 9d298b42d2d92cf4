// The Packs window: a SQLite flight history in a temporary data folder, filled with flights of
// two packs built here, and what the window shows of it.
#include <qcustomplot.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>
#include <optional>
#include <string>

#include "app/main_window.h"
#include "app/pack_view.h"
#include "app/settings_file.h"
#include "app_test_util.h"

using namespace zelvana;

namespace {

// Days since 1899-12-30 of a UTC date and hour.
double Days(int year, int month, int day, int hour) {
  return static_cast<double>(QDate(1899, 12, 30).daysTo(QDate(year, month, day))) + hour / 24.0;
}

double EpochSeconds(int year, int month, int day, int hour) {
  return static_cast<double>(
      QDateTime(QDate(year, month, day), QTime(hour, 0), QTimeZone::utc()).toSecsSinceEpoch());
}

struct FlightFigures {
  double begin = FlightRecord::kNoValue;
  std::optional<int> discharge;
  double minimumVoltage = FlightRecord::kNoValue;
  double resistance = FlightRecord::kNoValue;
  double usedMah = FlightRecord::kNoValue;
  std::string verdict;
  double capacityMah = FlightRecord::kNoValue;
  double ratedMah = FlightRecord::kNoValue;  // as the log gives it, with the state of health
};

// Records one log of one flight with `pack` named by the log.
void Record(FlightHistory& history, const std::string& name, const std::string& pack,
            const FlightFigures& figures) {
  AnalysisResult result;
  result.vehicle = "Test quad";
  result.timeKind = TimeKind::kCalendar;
  FlightRecord f;
  f.cells = 4;
  f.begin = figures.begin;
  f.end = figures.begin + 600 / 86400.0;
  f.flightSeconds = 600;
  f.dischargeSeconds = figures.discharge;
  f.minimumVoltage = figures.minimumVoltage;
  f.resistanceMilliohm = figures.resistance;
  f.usedMah = figures.usedMah;
  f.verdict = FlightVerdictFromText(figures.verdict);
  f.capacityMah = figures.capacityMah;
  if (std::isfinite(figures.ratedMah)) {
    f.ratedCapacityMah = figures.ratedMah;
    f.stateOfHealthPercent = figures.capacityMah / figures.ratedMah * 100;
  }
  result.flights.push_back(f);
  const std::string hash =
      QCryptographicHash::hash(QByteArray::fromStdString(name), QCryptographicHash::Sha256)
          .toHex()
          .toStdString();
  history.Record(hash, name + ".ulg", LogFormat::kUlog, result, pack);
}

const char* const kWearVerdicts[] = {
    "Good",     "Good",  "Good", "Good", "Good", "Good", "Needs observation", "Needs observation",
    "Critical", "Waste!"};

// "P-wear": ten flights three days apart; resistance 20 to 27 mOhm, discharge time 520 s down to
// 385 s, the last verdicts worse; the fifth flight logged no current. "P-fine": three steady
// flights and one without a discharge; no current. One more flight has no pack.
void FillHistory(FlightHistory& history) {
  for (int i = 0; i < 10; ++i) {
    FlightFigures figures;
    figures.begin = Days(2026, 1, 1, 10) + 3 * i;
    figures.discharge = 520 - 15 * i;
    figures.minimumVoltage = 14.0 - 0.1 * i;
    figures.resistance = 20.0 + 7.0 * i / 9.0;
    figures.usedMah = i == 4 ? FlightRecord::kNoValue : 4000;
    figures.verdict = kWearVerdicts[i];
    Record(history, "wear" + std::to_string(i), "P-wear", figures);
  }
  for (int i = 0; i < 4; ++i) {
    FlightFigures figures;
    figures.begin = Days(2026, 2, 1 + i, 9);
    figures.minimumVoltage = 14.6;
    if (i < 3) {
      figures.discharge = 600;
      figures.verdict = "Good";
      if (i > 0) figures.resistance = 15;
    } else {
      figures.verdict = "Discharge load not detected.";
    }
    Record(history, "fine" + std::to_string(i), "P-fine", figures);
  }
  FlightFigures loose;
  loose.begin = Days(2026, 3, 1, 12);
  loose.discharge = 500;
  loose.verdict = "Good";
  Record(history, "loose", "", loose);
}

template <typename T>
T* Find(const QWidget& parent, const char* name) {
  auto* child = parent.findChild<T*>(QString::fromLatin1(name));
  if (!child) qFatal("no child %s", name);
  return child;
}

QString Text(const PackView& view, const char* label) { return Find<QLabel>(view, label)->text(); }

// Opens a view on `url` and waits for its first load.
std::unique_ptr<PackView> OpenView(const QString& url) {
  auto view = std::make_unique<PackView>(PackHistorySource::FromUrl(url));
  view->WaitForLoad();
  return view;
}

// Shows the view at a usual size with `pack` chosen and draws its chart; null when the view
// has no such pack.
QCustomPlot* ShowPackChart(PackView& view, const char* pack) {
  view.resize(1100, 720);
  view.show();
  if (!view.SelectPack(pack)) return nullptr;
  auto* chart = Find<QCustomPlot>(view, "packChart");
  chart->replot();
  return chart;
}

}  // namespace

class PackViewTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir home_;
  QString historyPath_;

  // A main window that asks nobody and opens nothing on the desktop.
  MainWindowSetup Setup(const QString& settingsPath) {
    MainWindowSetup setup;
    setup.programDir = home_.path();
    setup.settingsPath = settingsPath;
    setup.waitForRuns = true;
    setup.hooks.chooseFile = [](QWidget*, const QString&, const QString&) { return QString(); };
    setup.hooks.showError = [](QWidget*, const QString&) {};
    setup.hooks.showInformation = [](QWidget*, const QString&) {};
    setup.hooks.openUrl = [](const QUrl&) {};
    return setup;
  }

 private slots:
  void initTestCase() {
    QVERIFY(home_.isValid());
    // Never the user's own history or settings.
    qputenv("HOME", home_.path().toUtf8());
    qputenv("XDG_DATA_HOME", home_.filePath("data").toUtf8());
    historyPath_ = QString::fromStdString(DefaultHistoryPath());
    QVERIFY(historyPath_.startsWith(home_.path()));
    const auto history = OpenFlightHistory({});
    FillHistory(*history);
    QCOMPARE(history->FlightCount(), 15);
  }

  void thePacksAreListedWithTheirFlightCounts() {
    const auto view = OpenView({});
    QVERIFY(!view->Loading());
    QCOMPARE(view->PackNames(), QStringList({"P-fine", "P-wear"}));
    const auto* list = Find<QListWidget>(*view, "packList");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QString("P-fine  (4)"));
    QCOMPARE(list->item(1)->text(), QString("P-wear  (10)"));
    // The wearing pack is marked in the list as well.
    QCOMPARE(list->item(0)->data(Qt::UserRole + 1).toBool(), false);
    QCOMPARE(list->item(1)->data(Qt::UserRole + 1).toBool(), true);
    QVERIFY(!list->item(1)->icon().isNull());
    QCOMPARE(view->SelectedPack(), QString("P-fine"));
    QCOMPARE(Find<QStackedWidget>(*view, "packPages")->currentIndex(), 1);
    QVERIFY(Text(*view, "statusLabel").contains(historyPath_));
  }

  void eachSeriesHasOnePointPerFlightWithThatFigure_data() {
    QTest::addColumn<QString>("pack");
    QTest::addColumn<int>("discharge");
    QTest::addColumn<int>("voltage");
    QTest::addColumn<int>("resistance");
    QTest::newRow("wearing pack") << "P-wear" << 10 << 10 << 10;
    QTest::newRow("pack without current") << "P-fine" << 3 << 4 << 2;
  }
  void eachSeriesHasOnePointPerFlightWithThatFigure() {
    QFETCH(QString, pack);
    const auto view = OpenView({});
    QVERIFY(view->SelectPack(pack));
    QCOMPARE(view->SelectedPack(), pack);
    QFETCH(int, discharge);
    QFETCH(int, voltage);
    QFETCH(int, resistance);
    QCOMPARE(static_cast<int>(view->SeriesPoints(PackSeries::kDischargeSeconds).size()), discharge);
    QCOMPARE(static_cast<int>(view->SeriesPoints(PackSeries::kMinimumVoltage).size()), voltage);
    QCOMPARE(static_cast<int>(view->SeriesPoints(PackSeries::kResistance).size()), resistance);
  }

  void pointsStandAtTheFlightsDatesInTheirVerdictColours() {
    const auto view = OpenView({});
    QVERIFY(view->SelectPack("P-wear"));
    const auto points = view->SeriesPoints(PackSeries::kDischargeSeconds);
    QCOMPARE(points.size(), std::size_t{10});
    const QColor green(0x00, 0x80, 0x00), yellow(0xff, 0xff, 0x00), red(0xff, 0x00, 0x00);
    const QColor expected[] = {green, green, green, green, green, green, yellow, yellow, red, red};
    for (int i = 0; i < 10; ++i) {
      QCOMPARE(points[i].time, EpochSeconds(2026, 1, 1 + 3 * i, 10));
      QCOMPARE(points[i].value, 520.0 - 15 * i);
      QCOMPARE(points[i].color, expected[i]);
    }
    const auto resistance = view->SeriesPoints(PackSeries::kResistance);
    QCOMPARE(resistance.front().value, 20.0);
    QCOMPARE(resistance.back().color, red);

    // A flight without a verdict is drawn, but grey.
    QVERIFY(view->SelectPack("P-fine"));
    const auto voltage = view->SeriesPoints(PackSeries::kMinimumVoltage);
    QCOMPARE(voltage.size(), std::size_t{4});
    QCOMPARE(voltage.back().color, PackView::NoVerdictColor());
    QCOMPARE(voltage.front().color, green);
  }

  void theMarksArePaintedInTheVerdictColours() {
    const auto view = OpenView({});
    QCustomPlot* chart = ShowPackChart(*view, "P-wear");
    QVERIFY(chart);
    const QImage image = chart->toPixmap().toImage();
    const auto points = view->SeriesPoints(PackSeries::kDischargeSeconds);
    QCOMPARE(points.size(), std::size_t{10});
    QCPAxisRect* rect = chart->axisRect(0);
    for (const PackView::Point& point : points) {
      // Inside the mark, above its centre (where the cross of "Waste!" is not).
      const int x = qRound(rect->axis(QCPAxis::atBottom)->coordToPixel(point.time));
      const int y = qRound(rect->axis(QCPAxis::atLeft)->coordToPixel(point.value)) - 3;
      QCOMPARE(image.pixelColor(x, y), point.color);
    }
  }

  void theFlightUnderThePointerIsNamedInATip() {
    const auto view = OpenView({});
    QCustomPlot* chart = ShowPackChart(*view, "P-wear");
    QVERIFY(chart);
    const auto points = view->SeriesPoints(PackSeries::kResistance);
    QCPAxisRect* rect = chart->axisRect(2);
    const QPoint at(qRound(rect->axis(QCPAxis::atBottom)->coordToPixel(points[9].time)),
                    qRound(rect->axis(QCPAxis::atLeft)->coordToPixel(points[9].value)) + 2);
    testing::SendMouse(chart, QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton);
    QVERIFY(QToolTip::isVisible());
    QVERIFY2(QToolTip::text().contains("wear9.ulg, segment 1"), qPrintable(QToolTip::text()));
    QVERIFY(QToolTip::text().contains("Verdict: Waste!"));
    QVERIFY(QToolTip::text().contains("Resistance: 27.0 m"));
    // Another mark, another flight.
    const QPoint first(qRound(rect->axis(QCPAxis::atBottom)->coordToPixel(points[0].time)) - 2,
                       qRound(rect->axis(QCPAxis::atLeft)->coordToPixel(points[0].value)));
    testing::SendMouse(chart, QEvent::MouseMove, first, Qt::NoButton, Qt::NoButton);
    QVERIFY2(QToolTip::text().contains("wear0.ulg, segment 1"), qPrintable(QToolTip::text()));
    QVERIFY(QToolTip::text().startsWith("2026-01-01 10:00:00 UTC\n"));
  }

  void flightsCanBeSpacedByTheirNumber() {
    const auto view = OpenView({});
    QVERIFY(view->SelectPack("P-fine"));
    auto* box = Find<QCheckBox>(*view, "byNumberBox");
    box->click();
    // Flight 4 (no discharge) is left out of the discharge series, not renumbered.
    std::vector<double> numbers;
    for (const auto& point : view->SeriesPoints(PackSeries::kDischargeSeconds))
      numbers.push_back(point.time);
    QCOMPARE(numbers, std::vector<double>({1, 2, 3}));
    QCOMPARE(view->SeriesPoints(PackSeries::kMinimumVoltage).back().time, 4.0);
    auto* chart = Find<QCustomPlot>(*view, "packChart");
    QVERIFY(!qSharedPointerDynamicCast<QCPAxisTickerDateTime>(
        chart->axisRect(2)->axis(QCPAxis::atBottom)->ticker()));
    // The choice holds for the next pack, and dates come back.
    QVERIFY(view->SelectPack("P-wear"));
    QCOMPARE(view->SeriesPoints(PackSeries::kResistance).back().time, 10.0);
    box->click();
    QCOMPARE(view->SeriesPoints(PackSeries::kResistance).back().time,
             EpochSeconds(2026, 1, 28, 10));
    QVERIFY(qSharedPointerDynamicCast<QCPAxisTickerDateTime>(
        chart->axisRect(2)->axis(QCPAxis::atBottom)->ticker()));
  }

  void aBandMarksTheFlightsOfTheTrend() {
    const auto view = OpenView({});
    auto* chart = Find<QCustomPlot>(*view, "packChart");
    QCOMPARE(chart->itemCount(), static_cast<int>(kPackSeriesCount));  // one band per chart
    QVERIFY(view->SelectPack("P-wear"));
    for (int i = 0; i < chart->itemCount(); ++i) {
      auto* band = qobject_cast<QCPItemRect*>(chart->item(i));
      QVERIFY(band && band->visible());
      // All ten flights count: the band starts before the first of them.
      QVERIFY(band->topLeft->coords().x() < EpochSeconds(2026, 1, 1, 10));
      QVERIFY(band->bottomRight->coords().x() > EpochSeconds(2026, 1, 28, 10));
    }
    QVERIFY(view->SelectPack("P-fine"));
    QVERIFY(chart->item(0)->visible());  // a discharge trend, three flights
  }

  void theBandLeavesOutTheFlightsBeforeTheLastTen() {
    const std::string path = home_.filePath("twelve/history.sqlite").toStdString();
    {
      const auto history = OpenFlightHistory(path);
      for (int i = 0; i < 12; ++i) {
        FlightFigures figures;
        figures.begin = Days(2026, 5, 1 + 2 * i, 7);
        figures.discharge = 500;
        figures.verdict = "Good";
        Record(*history, "twelve" + std::to_string(i), "P-12", figures);
      }
    }
    const auto view = OpenView(QString::fromStdString(path));
    auto* chart = Find<QCustomPlot>(*view, "packChart");
    // Between flights 2 and 3 (the first of the last ten), by date and by number.
    auto* band = qobject_cast<QCPItemRect*>(chart->item(0));
    QVERIFY(band->visible());
    QCOMPARE(band->topLeft->coords().x(), EpochSeconds(2026, 5, 4, 7));
    view->SetSpacedByNumber(true);
    QCOMPARE(band->topLeft->coords().x(), 2.5);
    QVERIFY(band->bottomRight->coords().x() > 12);
  }

  // "P-cap": five flights a week apart whose capacity falls from 5000 to 3800 mAh; the third has
  // no capacity figure. Its log gave no rated capacity.
  std::string CapacityHistory(const char* folder) {
    const std::string path = home_.filePath(folder).toStdString() + "/history.sqlite";
    const auto history = OpenFlightHistory(path);
    const double capacities[] = {5000, 4700, FlightRecord::kNoValue, 4100, 3800};
    for (int i = 0; i < 5; ++i) {
      FlightFigures figures;
      figures.begin = Days(2026, 6, 1 + 7 * i, 9);
      figures.discharge = 500;
      figures.verdict = "Good";
      figures.capacityMah = capacities[i];
      Record(*history, std::string(folder) + std::to_string(i), "P-cap", figures);
    }
    return path;
  }

  void theCapacityChartHasOnePointPerFlightWithACapacity() {
    const auto view = OpenView(QString::fromStdString(CapacityHistory("capacity-points")));
    QVERIFY(view->SelectPack("P-cap"));
    std::vector<double> values;
    for (const auto& point : view->SeriesPoints(PackSeries::kCapacity))
      values.push_back(point.value);
    QCOMPARE(values, std::vector<double>({5000, 4700, 4100, 3800}));
    QCOMPARE(view->SeriesPoints(PackSeries::kCapacity).front().time, EpochSeconds(2026, 6, 1, 9));
    // The packs of the shared history have no capacity figures: an empty chart, no health axis.
    const auto plain = OpenView({});
    QVERIFY(plain->SelectPack("P-wear"));
    QVERIFY(plain->SeriesPoints(PackSeries::kCapacity).empty());
    QVERIFY(
        !Find<QCustomPlot>(*plain, "packChart")->axisRect(3)->axis(QCPAxis::atRight)->visible());
    QCOMPARE(Text(*plain, "capacityLabel"),
             QString("Capacity: unknown (no flight has a capacity figure yet)"));
    // The trend reads the capacity too.
    QVERIFY(Text(*view, "trendLabel").contains("Capacity down 24 % over the last 4 flights"));
    QVERIFY(!Find<QLabel>(*view, "flagLabel")->isHidden());
    QVERIFY(Text(*view, "limitLabel").contains("capacity drops 20 %"));
  }

  void theRatedCapacityScalesTheHealthAxisAndIsStored() {
    const std::string path = CapacityHistory("capacity-rated");
    const auto view = OpenView(QString::fromStdString(path));
    QVERIFY(view->SelectPack("P-cap"));
    auto* chart = Find<QCustomPlot>(*view, "packChart");
    QCPAxisRect* rect = chart->axisRect(3);
    QVERIFY(!rect->axis(QCPAxis::atRight)->visible());
    QVERIFY(std::isnan(view->HealthAxisRatedMah()));
    QCOMPARE(Text(*view, "capacityLabel"), QString("Capacity: 3800 mAh on the latest flight"));
    auto* rated = Find<QSpinBox>(*view, "ratedCapacityBox");
    auto* chemistry = Find<QComboBox>(*view, "chemistryBox");
    QCOMPARE(rated->text(), QString("unknown"));
    QCOMPARE(chemistry->currentText(), QString("not set"));

    view->StorePackDetails({5000, Chemistry::kLiHv});
    QVERIFY(view->Loading());
    view->WaitForLoad();
    QCOMPARE(view->SelectedPack(), QString("P-cap"));
    PackDetails stored = OpenFlightHistory(path)->Details("P-cap");
    QCOMPARE(stored.ratedMah, 5000.0);
    QVERIFY(stored.chemistry == Chemistry::kLiHv);
    QCOMPARE(rated->value(), 5000);
    QCOMPARE(chemistry->currentText(), QString("LiHV"));
    QCOMPARE(Text(*view, "capacityLabel"),
             QString("Capacity: 3800 mAh on the latest flight (76 % of 5000 mAh rated)"));
    // The right axis reads the same points as shares of 5000 mAh.
    QCOMPARE(view->HealthAxisRatedMah(), 5000.0);
    QCPAxis* health = rect->axis(QCPAxis::atRight);
    QVERIFY(health->visible());
    const QCPRange mah = rect->axis(QCPAxis::atLeft)->range();
    QCOMPARE(health->range().lower, mah.lower / 50);
    QCOMPARE(health->range().upper, mah.upper / 50);
    QCOMPARE(health->coordToPixel(76.0), rect->axis(QCPAxis::atLeft)->coordToPixel(3800.0));

    // Edited in the window: each field stores the pack's details as they are shown.
    rated->setValue(4000);
    emit rated->editingFinished();
    view->WaitForLoad();
    stored = OpenFlightHistory(path)->Details("P-cap");
    QCOMPARE(stored.ratedMah, 4000.0);
    QVERIFY(stored.chemistry == Chemistry::kLiHv);
    QCOMPARE(Text(*view, "capacityLabel"),
             QString("Capacity: 3800 mAh on the latest flight (95 % of 4000 mAh rated)"));
    chemistry->setCurrentIndex(3);
    emit chemistry->activated(3);
    view->WaitForLoad();
    QVERIFY(OpenFlightHistory(path)->Details("P-cap").chemistry == Chemistry::kLiIon);
    QCOMPARE(chemistry->currentText(), QString("Li-ion"));
    // Unchanged fields store nothing.
    emit rated->editingFinished();
    QVERIFY(!view->Loading());
    // 0 forgets the rated capacity, and the health axis goes.
    rated->setValue(0);
    emit rated->editingFinished();
    view->WaitForLoad();
    QVERIFY(std::isnan(OpenFlightHistory(path)->Details("P-cap").ratedMah));
    QVERIFY(!health->visible());
    QCOMPARE(rated->text(), QString("unknown"));
  }

  void aFlightsOwnRatedCapacityScalesTheAxisWhereThePackHasNone() {
    const std::string path = home_.filePath("capacity-own").toStdString() + "/history.sqlite";
    {
      const auto history = OpenFlightHistory(path);
      FlightFigures figures;
      figures.begin = Days(2026, 7, 1, 9);
      figures.verdict = "Good";
      figures.capacityMah = 2100;
      figures.ratedMah = 2200;
      Record(*history, "own", "SN-22", figures);
    }
    const auto view = OpenView(QString::fromStdString(path));
    QVERIFY(view->SelectPack("SN-22"));
    QCOMPARE(view->HealthAxisRatedMah(), 2200.0);
    QCOMPARE(Text(*view, "capacityLabel"),
             QString("Capacity: 2100 mAh on the latest flight (95 % of 2200 mAh rated)"));
  }

  void theLampsColoursAreTheVerdictColours() {
    QCOMPARE(VerdictColor(FlightVerdictFromText("Good")), std::optional<Rgb>(0x008000));
    QCOMPARE(VerdictColor(FlightVerdictFromText("Needs observation")),
             std::optional<Rgb>(0xffff00));
    QCOMPARE(VerdictColor(FlightVerdictFromText("Critical")), std::optional<Rgb>(0xff0000));
    QCOMPARE(VerdictColor(FlightVerdictFromText("Waste!")), std::optional<Rgb>(0xff0000));
    QVERIFY(!VerdictColor(FlightVerdictFromText("No flight detected.")));
    QVERIFY(!VerdictColor(FlightVerdictFromText("")));
  }

  void theTextsGiveCountChargeAndTrend() {
    const auto view = OpenView({});
    QVERIFY(view->SelectPack("P-wear"));
    QCOMPARE(Text(*view, "packTitle"), QString("Pack P-wear"));
    QCOMPARE(Text(*view, "flightCountLabel"), QString("10 flights"));
    QCOMPARE(Text(*view, "chargeLabel"),
             QString("Charge drawn: 36000 mAh (9 of 10 flights log the current)"));
    QCOMPARE(Text(*view, "trendLabel"), QString("Resistance up 35 % over the last 10 flights\n"
                                                "Discharge time to threshold down from 520 s "
                                                "to 385 s"));
    QVERIFY(!Find<QLabel>(*view, "flagLabel")->isHidden());
    QVERIFY(Text(*view, "flagLabel").contains("crosses the limit"));
    QVERIFY(Text(*view, "limitLabel").contains("25 %"));
    QVERIFY(Text(*view, "limitLabel").contains("20 %"));

    QVERIFY(view->SelectPack("P-fine"));
    QCOMPARE(Text(*view, "flightCountLabel"), QString("4 flights"));
    QCOMPARE(Text(*view, "chargeLabel"),
             QString("Charge drawn: unknown (the logs have no current)"));
    QCOMPARE(Text(*view, "trendLabel"),
             QString("Discharge time to threshold steady at 600 s over the last 3 flights"));
    QVERIFY(Find<QLabel>(*view, "flagLabel")->isHidden());
    QVERIFY(!view->SelectPack("no such pack"));
    QCOMPARE(view->SelectedPack(), QString("P-fine"));
  }

  void aReloadKeepsTheChosenPackAndShowsNewFlights() {
    const std::string path = home_.filePath("reload/history.sqlite").toStdString();
    FillHistory(*OpenFlightHistory(path));
    const auto view = OpenView(QString::fromStdString(path));
    QVERIFY(view->SelectPack("P-wear"));
    FlightFigures figures;
    figures.begin = Days(2026, 2, 20, 10);
    figures.discharge = 600;
    figures.verdict = "Good";
    Record(*OpenFlightHistory(path), "fine-late", "P-fine", figures);

    QSignalSpy loaded(view.get(), &PackView::loaded);
    view->Reload();
    QVERIFY(view->Loading());
    view->WaitForLoad();
    QCoreApplication::processEvents();  // the load's own report comes too, and changes nothing
    QCOMPARE(loaded.count(), 1);
    QCOMPARE(view->SelectedPack(), QString("P-wear"));
    QVERIFY(view->SelectPack("P-fine"));
    QCOMPARE(Text(*view, "flightCountLabel"), QString("5 flights"));
    QCOMPARE(view->SeriesPoints(PackSeries::kDischargeSeconds).size(), std::size_t{4});
  }

  void anEmptyHistorySaysSo() {
    const auto view = OpenView(home_.filePath("empty/history.sqlite"));
    QVERIFY(view->PackNames().isEmpty());
    QCOMPARE(view->SelectedPack(), QString());
    QCOMPARE(Find<QStackedWidget>(*view, "packPages")->currentIndex(), 0);
    QVERIFY(Text(*view, "messageLabel").startsWith("No flights in the history yet."));
    QVERIFY(Text(*view, "messageLabel").contains("zelvana-cli --history"));
    QVERIFY(view->SeriesPoints(PackSeries::kMinimumVoltage).empty());
  }

  void flightsWithoutAPackAreCountedButNotListed() {
    const QString path = home_.filePath("nopack/history.sqlite");
    {
      const auto history = OpenFlightHistory(path.toStdString());
      FlightFigures figures;
      figures.begin = Days(2026, 1, 5, 8);
      figures.verdict = "Good";
      Record(*history, "a", "", figures);
      Record(*history, "b", "", figures);
    }
    const auto view = OpenView(path);
    QVERIFY(view->PackNames().isEmpty());
    QVERIFY(Text(*view, "messageLabel").startsWith("2 flights in the history, none with a pack"));
  }

  void aHistoryThatCannotBeOpenedIsNamedWithTheReason() {
    // A file where the history's folder should be.
    const QString blocker = home_.filePath("blocker");
    testing::WriteBytes(blocker, "not a folder");
    const auto view = OpenView(blocker + "/history.sqlite");
    QVERIFY(view->PackNames().isEmpty());
    QCOMPARE(Find<QStackedWidget>(*view, "packPages")->currentIndex(), 0);
    const QString message = Text(*view, "messageLabel");
    QVERIFY2(message.contains("cannot be opened"), qPrintable(message));
    QVERIFY2(message.contains(blocker), qPrintable(message));
    QVERIFY(message.contains("The analysis of logs works without it."));
  }

  void aServerThatRefusesIsNamedWithoutThePassword() {
    // Port 1 on this machine: nothing listens, the connection is refused at once.
    const auto view = OpenView("postgresql://pilot:s3cret@127.0.0.1:1/zelvana");
    const QString message = Text(*view, "messageLabel");
    QVERIFY2(message.contains("cannot be opened"), qPrintable(message));
    QVERIFY(!message.contains("s3cret"));
    QVERIFY(!Text(*view, "statusLabel").contains("s3cret"));
    QVERIFY(Text(*view, "statusLabel").contains("127.0.0.1"));
  }

  void theViewDoesNotWaitForTheHistoryWhileItOpens() {
    PackView view(PackHistorySource::FromUrl({}));
    // The constructor returned before the history was read.
    QVERIFY(view.Loading());
    QVERIFY(Text(view, "messageLabel").startsWith("Reading the flight history"));
    QSignalSpy loaded(&view, &PackView::loaded);
    view.WaitForLoad();
    QCOMPARE(loaded.count(), 1);
    QVERIFY(!view.Loading());
    QCOMPARE(view.PackNames().size(), 2);
  }

  void theMenuOpensOneViewOnTheDefaultHistory() {
    MainWindow window(Setup(home_.filePath("menu-settings.xml")));
    QAction* packs = Find<QAction>(window, "packsAction");
    packs->trigger();
    const auto views = window.findChildren<PackView*>();
    QCOMPARE(views.size(), 1);
    PackView* view = views.front();
    QVERIFY(view->isWindow());
    view->WaitForLoad();
    QCOMPARE(view->PackNames(), QStringList({"P-fine", "P-wear"}));
    // Again: the same window, read again.
    packs->trigger();
    QCOMPARE(window.findChildren<PackView*>().size(), 1);
    QVERIFY(view->Loading());
    view->WaitForLoad();
  }

  void theHistoryUrlSettingChoosesTheHistoryAndSurvivesTheWindow() {
    const QString settings = home_.filePath("url-settings.xml");
    const QString other = home_.filePath("other/history.sqlite");
    {
      const auto history = OpenFlightHistory(other.toStdString());
      FlightFigures figures;
      figures.begin = Days(2026, 4, 1, 8);
      figures.discharge = 450;
      figures.verdict = "Good";
      Record(*history, "other", "Team-7", figures);
    }
    KeptSettings kept;
    kept.historyUrl = other;
    QString error;
    QVERIFY2(WriteSettingsFile(settings, kept, &error), qPrintable(error));
    QCOMPARE(HistoryUrlSetting(settings), other);
    {
      MainWindow window(Setup(settings));
      Find<QAction>(window, "packsAction")->trigger();
      PackView* view = window.findChild<PackView*>();
      QVERIFY(view);
      view->WaitForLoad();
      QCOMPARE(view->PackNames(), QStringList({"Team-7"}));
      window.close();
    }
    // The window wrote its settings on closing and kept the history's address.
    QCOMPARE(HistoryUrlSetting(settings), other);
    QVERIFY(ReadSettingsFile(settings)->width);
    QCOMPARE(HistoryUrlSetting(home_.filePath("no-such-settings.xml")), QString());
  }

  // The open view follows the window: a log the window checks and records is in the view
  // without Reload.
  void theOpenViewIsReadAgainWhenTheWindowRecordsAFlight() {
    const QString settings = home_.filePath("follow-settings.xml");
    const QString history = home_.filePath("follow/history.sqlite");
    KeptSettings kept;
    kept.historyUrl = history;
    QString error;
    QVERIFY2(WriteSettingsFile(settings, kept, &error), qPrintable(error));
    const QString log = home_.filePath("follow/flight.csv");
    testing::WriteBytes(log, testing::LegacyLog());
    MainWindowSetup setup = Setup(settings);
    setup.useHistory = true;
    setup.hooks.chooseFile = [log](QWidget*, const QString&, const QString&) { return log; };
    MainWindow window(setup);
    Find<QAction>(window, "packsAction")->trigger();
    PackView* view = window.findChild<PackView*>();
    QVERIFY(view);
    view->WaitForLoad();
    QVERIFY(Text(*view, "messageLabel").startsWith("No flights in the history yet."));
    QSignalSpy loaded(view, &PackView::loaded);
    window.ChooseAndOpenLog();  // the run has ended and recorded the flight when this returns
    QVERIFY(OpenFlightHistory(history.toStdString())->FlightCount() == 1);
    view->WaitForLoad();
    QCOMPARE(loaded.count(), 1);
    QVERIFY2(Text(*view, "messageLabel").startsWith("1 flight in the history"),
             qPrintable(Text(*view, "messageLabel")));
    window.close();
  }
};

QTEST_MAIN(PackViewTest)
#include "pack_view_test.moc"
