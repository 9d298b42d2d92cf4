// The chart widget: axes, scaling, time marks, wheel zoom, pan, zoom requests and PNG export.
#include <QImage>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <cmath>
#include <memory>

#include "app_test_util.h"
#include "chart/chart_view.h"
#include "common/atomic_file.h"

using zelvana::ChartModel;
using zelvana::ChartView;
using zelvana::ReducePolyline;
using zelvana::TimeAxisTicker;
using namespace zelvana::testing;

namespace {

// Drives a chart widget with wheel and mouse events and checks the axis ranges, marker lines and
// exported image that result. init shows a fresh twenty-minute model in a 600 by 300 view before
// each test, and a test that changes the model calls ShowModel again before it looks at the view.
// Positions start as pixels in the plot and are turned into times through the axis. Times are in
// days, so a tolerance of 1e-9 is about 0.09 ms.
constexpr double kDay0 = 44300.0;  // 2021-04-14
constexpr double kMinute = 1.0 / 1440.0;

// Twenty minutes of a falling voltage and capacity, one point per second.
ChartModel FlightModel() {
  ChartModel model;
  // Both ends are included, which gives 1201 points from 16.6 V and 100 % down to 14.6 V and 30 %.
  // Tests below rely on that count and on these extremes.
  for (int s = 0; s <= 1200; ++s) {
    const double x = kDay0 + s / 86400.0;
    model.AddPoint(model.voltage, x, 16.6 - 2.0 * s / 1200.0);
    model.AddPoint(model.capacity, x, 100.0 - 70.0 * s / 1200.0);
  }
  // 13.2 lies below the lowest voltage of 14.6, so a left axis that left the marker out of its
  // scaling would fail the range test.
  model.SetMarkerPosition(model.minimumVoltageLine, 13.2);
  model.SetMarkerActive(model.minimumVoltageLine, true);
  return model;
}

// Turns a share of the plot's width into a widget pixel at mid-height. Keep the fraction below
// 1.0: at 1.0 the result is left + width, one pixel past the right edge of the rectangle.
QPoint PlotPoint(ChartView& view, double fraction) {
  const QRect r = view.axisRect()->rect();
  return {r.left() + static_cast<int>(fraction * r.width()), r.center().y()};
}

}  // namespace

// Qt Test calls init and cleanup around each test function and around each data row, so a zoom or
// a changed marker cannot leak into the next case.
class ChartViewTest : public QObject {
  Q_OBJECT

 private:
  // The chart's image written as the window writes it.
  void SaveImage(const QString& fileName) {
    // The string_view below borrows these bytes, so the array must stay alive until the write
    // returns. The explicit size matters because PNG data contains zero bytes.
    const QByteArray png = view_->PngImage();
    zelvana::WriteFileAtomically(fileName.toStdString(),
                                 std::string_view(png.constData(), std::size_t(png.size())));
  }

  std::unique_ptr<ChartView> view_;
  ChartModel model_;

 private slots:
  void init() {
    view_ = std::make_unique<ChartView>();
    view_->resize(600, 300);
    view_->SetSeriesColors(QColor(0, 0, 128), QColor(255, 0, 255));
    view_->SetAxisTitles("Voltage [V]", "Remaining capacity [%]");
    view_->show();
    model_ = FlightModel();
    view_->ShowModel(model_);
    view_->ResetView();
    // The replot settles the layout, and PlotPoint and pixelToCoord depend on that geometry.
    view_->replot();
  }
  void cleanup() { view_.reset(); }

  void axesHaveTitlesColoursAndNoLegend() {
    QCOMPARE(view_->yAxis->label(), QString("Voltage [V]"));
    QCOMPARE(view_->yAxis->labelColor(), QColor(0, 0, 128));
    QCOMPARE(view_->yAxis2->label(), QString("Remaining capacity [%]"));
    QCOMPARE(view_->yAxis2->labelColor(), QColor(255, 0, 255));
    QVERIFY(view_->yAxis2->visible());
    QVERIFY(view_->xAxis->label().isEmpty());
    QVERIFY(view_->xAxis->grid()->visible());
    QVERIFY(view_->yAxis->grid()->visible());
    QVERIFY(!view_->yAxis2->grid()->visible());
    QVERIFY(!view_->legend->visible());
    QCOMPARE(view_->plotLayout()->rowCount(), 1);  // no title row
  }

  void eachVerticalAxisScalesToItsOwnData() {
    // Left: voltage 14.6..16.6 and the minimum voltage line at 13.2; right: capacity 30..100.
    const QCPRange volts = view_->yAxis->range();
    // The limits leave room for a margin of up to 0.7 V below the marker and 0.4 V above the
    // highest voltage, but an axis fitted to the capacity values would fail.
    QVERIFY(volts.lower <= 13.2 && volts.lower > 12.5);
    QVERIFY(volts.upper >= 16.6 && volts.upper < 17.0);
    const QCPRange capacity = view_->yAxis2->range();
    QVERIFY(capacity.lower <= 30.0 && capacity.lower > 26.0);
    QVERIFY(capacity.upper >= 100.0 && capacity.upper < 104.0);
    // Zooming the time axis leaves both vertical ranges alone.
    SendWheel(view_.get(), PlotPoint(*view_, 0.5), -120 * 3);
    QCOMPARE(view_->yAxis->range(), volts);
    QCOMPARE(view_->yAxis2->range(), capacity);
  }

  void hiddenCapacitySeriesLeavesItsAxisAtPercent() {
    model_.SetSeriesActive(model_.capacity, false);
    view_->ShowModel(model_, false);
    // The points still span 30 to 100, so an exact 0 to 100 shows that the range no longer comes
    // from them.
    QCOMPARE(view_->yAxis2->range(), QCPRange(0.0, 100.0));
    QCOMPARE(model_.capacity.points.size(), std::size_t{1201});  // points stay
  }

  void resetAfterRunShowsFullExtent() {
    const zelvana::ChartRange extent = *model_.TimeExtent();
    // QCOMPARE allows doubles a relative difference of about 1e-12, which at 44300 is some 4e-8
    // day or 4 ms. Tests that need a tighter check compare with fabs instead.
    QCOMPARE(view_->TimeRange().lower, extent.min);
    QCOMPARE(view_->TimeRange().upper, extent.max);
  }

  // A notch is 120 units and changes the span by a factor of 1.1, with negative deltas zooming in.
  // Two notches in therefore leave 1 / 1.21, about 0.83 of the span.
  void wheelZoomKeepsThePointUnderThePointer_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("delta");
    QTest::addColumn<double>("spanFactor");
    QTest::newRow("in at left quarter") << 0.25 << -120 << 1.0 / 1.1;
    QTest::newRow("in at middle") << 0.5 << -120 << 1.0 / 1.1;
    QTest::newRow("in at right edge") << 0.98 << -120 << 1.0 / 1.1;
    // The view starts at the full extent, so this row widens it past the data, from 20 to 22
    // minutes. Zooming out is not stopped at the data as panning is.
    QTest::newRow("out at left") << 0.1 << 120 << 1.1;
    QTest::newRow("two notches in") << 0.7 << -240 << 1.0 / (1.1 * 1.1);
  }
  void wheelZoomKeepsThePointUnderThePointer() {
    QFETCH(double, fraction);
    QFETCH(int, delta);
    QFETCH(double, spanFactor);
    const QPoint pos = PlotPoint(*view_, fraction);
    const QCPRange before = view_->TimeRange();
    // Must be read before the wheel event, because pixelToCoord uses the range the axis has at the
    // time of the call.
    const double under = view_->xAxis->pixelToCoord(pos.x());
    const QCPRange volts = view_->yAxis->range();
    SendWheel(view_.get(), pos, delta);
    const QCPRange after = view_->TimeRange();
    // The span and the fixed point together determine both ends of the new range. One notch in
    // takes 0.013889 day to 0.012626.
    QVERIFY(std::fabs(after.size() - before.size() * spanFactor) < 1e-9);
    QVERIFY(std::fabs(view_->xAxis->pixelToCoord(pos.x()) - under) < 1e-9);
    QCOMPARE(view_->yAxis->range(), volts);
  }

  void wheelWithModifiersOrButtonsDoesNotZoom_data() {
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<int>("buttons");
    QTest::newRow("shift") << int(Qt::ShiftModifier) << int(Qt::NoButton);
    QTest::newRow("ctrl") << int(Qt::ControlModifier) << int(Qt::NoButton);
    QTest::newRow("alt") << int(Qt::AltModifier) << int(Qt::NoButton);
    QTest::newRow("left button held") << int(Qt::NoModifier) << int(Qt::LeftButton);
  }
  void wheelWithModifiersOrButtonsDoesNotZoom() {
    QFETCH(int, modifiers);
    QFETCH(int, buttons);
    const QCPRange before = view_->TimeRange();
    // The same delta without modifier or button would shrink the span, so an unchanged range means
    // that the event did not zoom.
    SendWheel(view_.get(), PlotPoint(*view_, 0.3), -120, Qt::KeyboardModifiers(modifiers),
              Qt::MouseButtons(buttons));
    QCOMPARE(view_->TimeRange(), before);
  }

  void panFollowsTheMouseAndStopsAtTheData() {
    const zelvana::ChartRange extent = *model_.TimeExtent();
    // Eight notches leave 1 / 1.1^8 of the span, about 9.3 of 20 minutes, with roughly 5.3 minutes
    // hidden on each side. The short drag below thus stays clear of the stops.
    for (int i = 0; i < 8; ++i) SendWheel(view_.get(), PlotPoint(*view_, 0.5), -120);
    const QCPRange zoomed = view_->TimeRange();
    const QCPRange volts = view_->yAxis->range();

    // A short drag to the left moves the view later by the dragged distance.
    const double perPixel = zoomed.size() / view_->axisRect()->width();
    Drag(view_.get(), PlotPoint(*view_, 0.5), PlotPoint(*view_, 0.5) - QPoint(20, 0));
    QVERIFY(std::fabs(view_->TimeRange().lower - (zoomed.lower + 20 * perPixel)) < 1e-9);

    // Far to the right: the view stops at the first time of the data, keeping its span.
    Drag(view_.get(), PlotPoint(*view_, 0.1), PlotPoint(*view_, 0.1) + QPoint(5000, 300));
    QCOMPARE(view_->TimeRange().lower, extent.min);
    QVERIFY(std::fabs(view_->TimeRange().size() - zoomed.size()) < 1e-9);
    // Far to the left: it stops at the last time.
    Drag(view_.get(), PlotPoint(*view_, 0.9), PlotPoint(*view_, 0.9) - QPoint(5000, 0));
    QVERIFY(std::fabs(view_->TimeRange().upper - extent.max) < 1e-9);
    // The second drag also went 300 pixels down, and the voltage axis must not have followed it.
    QCOMPARE(view_->yAxis->range(), volts);
  }

  // The modifier rows zoom in first so that there is somewhere to pan to. The last row has no
  // modifier, and there the full view alone must hold the range.
  void dragWithModifierOrOverFullViewDoesNotPan_data() {
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("zoomFirst");
    QTest::newRow("shift held") << int(Qt::ShiftModifier) << true;
    QTest::newRow("ctrl held") << int(Qt::ControlModifier) << true;
    QTest::newRow("whole data shown") << int(Qt::NoModifier) << false;
  }
  void dragWithModifierOrOverFullViewDoesNotPan() {
    QFETCH(int, modifiers);
    QFETCH(bool, zoomFirst);
    if (zoomFirst) SendWheel(view_.get(), PlotPoint(*view_, 0.5), -360);
    const QCPRange before = view_->TimeRange();
    Drag(view_.get(), PlotPoint(*view_, 0.5), PlotPoint(*view_, 0.2),
         Qt::KeyboardModifiers(modifiers));
    QCOMPARE(view_->TimeRange(), before);
  }

  void resetViewReturnsToFullExtent() {
    SendWheel(view_.get(), PlotPoint(*view_, 0.2), -600);
    // Five notches leave about 0.62 of the span, so a view that jumped back to the full extent in
    // the next step would be noticed.
    QVERIFY(view_->TimeRange().size() < model_.TimeExtent()->max - model_.TimeExtent()->min);
    view_->ShowModel(model_, false);  // showing the model again keeps the user's view
    QVERIFY(view_->TimeRange().size() < model_.TimeExtent()->max - model_.TimeExtent()->min);
    view_->ResetView();
    QCOMPARE(view_->TimeRange().lower, model_.TimeExtent()->min);
    QCOMPARE(view_->TimeRange().upper, model_.TimeExtent()->max);
  }

  void markerLinesFollowTheModel() {
    model_.SetMarkerPosition(model_.voltageWarning1Line, kDay0 + 5 * kMinute);
    model_.SetMarkerActive(model_.voltageWarning1Line, true);
    model_.SetMarkerPosition(model_.voltageWarning2Line,
                             kDay0 + 9 * kMinute);  // positioned, hidden
    view_->ShowModel(model_, false);
    int shownVertical = 0;
    int shownHorizontal = 0;
    // Walks all items of the plot, so an extra visible line of either direction upsets the counts
    // below.
    for (int i = 0; i < view_->itemCount(); ++i) {
      auto* line = qobject_cast<QCPItemStraightLine*>(view_->item(i));
      if (!line || !line->visible()) continue;
      // A time mark has its x tied to plot coordinates and a voltage line does not, which tells
      // the two directions apart.
      if (line->point1->typeX() == QCPItemPosition::ptPlotCoords) {
        ++shownVertical;
        QCOMPARE(line->point1->coords().x(), kDay0 + 5 * kMinute);
        QCOMPARE(line->pen().color(), QColor(166, 202, 240));
      } else {
        ++shownHorizontal;
        QCOMPARE(line->point1->coords().y(), 13.2);
        QCOMPARE(line->pen().color(), QColor(255, 0, 0));
      }
    }
    // The loop alone would pass with no line shown. One vertical line is expected because the
    // second warning was given a position but not made active.
    QCOMPARE(shownVertical, 1);
    QCOMPARE(shownHorizontal, 1);
  }

  void saveChartImageWritesTheCurrentViewAtWidgetSize() {
    QTemporaryDir dir;
    const QString full = dir.filePath("full.png");
    const QString zoomed = dir.filePath("zoomed.png");
    // The target exists already, so the save has to replace it; the old bytes would not load as an
    // image.
    WriteBytes(zoomed, "old contents");
    SaveImage(full);
    SendWheel(view_.get(), PlotPoint(*view_, 0.3), -1200);
    const QCPRange range = view_->TimeRange();
    SaveImage(zoomed);
    QCOMPARE(view_->TimeRange(), range);
    const QImage a(full);
    const QImage b(zoomed);
    QCOMPARE(a.size(), view_->size());
    QCOMPARE(b.size(), view_->size());
    QVERIFY(a != b);
    // The voltage curve is drawn in its colour.
    bool navy = false;
    for (int y = 0; y < a.height() && !navy; ++y)
      for (int x = 0; x < a.width() && !navy; ++x) navy = a.pixelColor(x, y) == QColor(0, 0, 128);
    QVERIFY(navy);
  }

  void saveChartImageFailureThrowsAndKeepsNothingHalfWritten() {
    QTemporaryDir dir;
    // A folder under the target's name and, further down, a missing parent folder are two ways to
    // make the write fail.
    QVERIFY(QDir(dir.path()).mkdir("taken.png"));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, SaveImage(dir.filePath("taken.png")));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, SaveImage(dir.filePath("missing/chart.png")));
    QVERIFY(QFileInfo(dir.filePath("taken.png")).isDir());
  }

  void emptyModelShowsAxesOnly() {
    model_.ClearSeries(model_.voltage);
    model_.ClearSeries(model_.capacity);
    // init's model has this line active, so clearing the series alone would leave something to
    // show.
    model_.SetMarkerActive(model_.minimumVoltageLine, false);
    view_->ShowModel(model_);
    view_->ResetView();
    QCOMPARE(view_->TimeRange(), QCPRange(0.0, 1.0));
    QVERIFY(!view_->DataExtent());
    // Panning an empty chart does nothing.
    Drag(view_.get(), PlotPoint(*view_, 0.5), PlotPoint(*view_, 0.1));
    QCOMPARE(view_->TimeRange(), QCPRange(0.0, 1.0));
  }
};

QTEST_MAIN(ChartViewTest)
#include "chart_view_test.moc"
