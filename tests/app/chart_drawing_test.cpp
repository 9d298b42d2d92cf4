// The chart's drawing helpers: the reduced polyline and the time marks.
#include <QRegularExpression>
#include <QtTest>
#include <cmath>
#include <vector>

#include "chart/chart_view.h"

using zelvana::ReducePolyline;
using zelvana::TimeAxisTicker;

namespace {
constexpr double kDay0 = 44300.0;  // 2021-04-14
}  // namespace

// ReducePolyline and the time marks are pure functions: plain table tests.
class ChartDrawingTest : public QObject {
  Q_OBJECT

 private slots:
  void polylineKeepsAddingOrder_data() {
    QTest::addColumn<QPolygonF>("input");
    QTest::addColumn<QList<QPolygonF>>("expected");
    QTest::newRow("time goes backwards")
        << QPolygonF(QList<QPointF>{{10, 0}, {50, 0}, {20, 10}, {60, 5}})
        << QList<QPolygonF>{QPolygonF(QList<QPointF>{{10, 0}, {50, 0}, {20, 10}, {60, 5}})};
    QTest::newRow("clipped at both sides")
        << QPolygonF(QList<QPointF>{{-100, 0}, {100, 20}, {300, 40}})
        << QList<QPolygonF>{QPolygonF(QList<QPointF>{{0, 10}, {100, 20}, {200, 30}})};
    QTest::newRow("segment wholly outside breaks the line")
        << QPolygonF(QList<QPointF>{{10, 0}, {250, 0}, {260, 5}, {20, 5}})
        << QList<QPolygonF>{QPolygonF(QList<QPointF>{{10, 0}, {200, 0}}),
                            QPolygonF(QList<QPointF>{{200, 5}, {20, 5}})};
    QTest::newRow("not-a-number breaks the line")
        << QPolygonF(QList<QPointF>{{10, 0}, {20, 1}, {std::nan(""), 2}, {30, 3}, {40, 4}})
        << QList<QPolygonF>{QPolygonF(QList<QPointF>{{10, 0}, {20, 1}}),
                            QPolygonF(QList<QPointF>{{30, 3}, {40, 4}})};
    QTest::newRow("one column keeps first, lowest, highest, last")
        << QPolygonF(QList<QPointF>{{5.1, 3}, {5.2, -7}, {5.3, 1}, {5.4, 9}, {5.5, 2}, {8, 2}})
        << QList<QPolygonF>{
               QPolygonF(QList<QPointF>{{5.1, 3}, {5.2, -7}, {5.4, 9}, {5.5, 2}, {8, 2}})};
  }
  void polylineKeepsAddingOrder() {
    QFETCH(QPolygonF, input);
    QFETCH(QList<QPolygonF>, expected);
    const std::vector<QPointF> points(input.begin(), input.end());
    const std::vector<QPolygonF> lines = ReducePolyline(points, 0, 200);
    QCOMPARE(QList<QPolygonF>(lines.begin(), lines.end()), expected);
  }

  void millionPointsReduceToAFewPerPixelColumn() {
    std::vector<QPointF> points;
    points.reserve(1000000);
    for (int i = 0; i < 1000000; ++i) points.emplace_back(i * 0.0005, 100.0 + (i * 7919LL) % 50);
    const std::vector<QPolygonF> lines = ReducePolyline(points, 0, 500);
    QCOMPARE(lines.size(), std::size_t{1});
    QVERIFY(lines.front().size() <= 4 * 501);
    QCOMPARE(lines.front().front(), points.front());
    QCOMPARE(lines.front().back(), points.back());
  }

  void timeLabelsSuitTheVisibleStep_data() {
    QTest::addColumn<double>("spanSeconds");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("half a second") << 0.5 << R"(^\d\d:\d\d:\d\d\.\d\d\d$)";
    QTest::newRow("twenty seconds") << 20.0 << R"(^\d\d:\d\d:\d\d$)";
    QTest::newRow("twenty minutes") << 1200.0 << R"(^\d\d:\d\d$)";
    QTest::newRow("ten hours") << 36000.0 << R"(^\d\d:\d\d$)";
    QTest::newRow("ten days") << 864000.0 << R"(^\d{4}-\d\d-\d\d$)";
    QTest::newRow("a year") << 365 * 86400.0 << R"(^\d{4}-\d\d$)";
    QTest::newRow("a century") << 36525 * 86400.0 << R"(^\d{4}$)";
  }
  void timeLabelsSuitTheVisibleStep() {
    QFETCH(double, spanSeconds);
    QFETCH(QString, pattern);
    TimeAxisTicker ticker;
    ticker.setTickCount(6);
    const QCPRange range(kDay0 + 0.3, kDay0 + 0.3 + spanSeconds / 86400.0);
    QVector<double> ticks;
    QVector<QString> labels;
    ticker.generate(range, QLocale::c(), 'g', 6, ticks, nullptr, &labels);
    QVERIFY2(ticks.size() >= 2 && ticks.size() <= 13, qPrintable(QString::number(ticks.size())));
    const QRegularExpression re(pattern);
    for (int i = 0; i < ticks.size(); ++i) {
      QVERIFY(ticks[i] >= range.lower && ticks[i] <= range.upper);
      if (i > 0) QVERIFY(ticks[i] > ticks[i - 1]);
      QVERIFY2(re.match(labels[i]).hasMatch(), qPrintable(labels[i]));
    }
  }

  void timeLabelsReadTheLogTime() {
    // 44300.5 is 2021-04-14 12:00:00; day 0 is 1899-12-30.
    QCOMPARE(TimeAxisTicker::Label(44300.5, TimeAxisTicker::Unit::kSecond), QString("12:00:00"));
    QCOMPARE(TimeAxisTicker::Label(44300.5, TimeAxisTicker::Unit::kDay), QString("2021-04-14"));
    QCOMPARE(TimeAxisTicker::Label(0.0, TimeAxisTicker::Unit::kDay), QString("1899-12-30"));
  }
};

QTEST_MAIN(ChartDrawingTest)
#include "chart_drawing_test.moc"
