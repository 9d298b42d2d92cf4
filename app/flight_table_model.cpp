/*
 * Presents the summary rows of a folder run as a flat Qt table. Views get formatted text through
 * the display role, while kSortRole gives a separate key, so that numbers with units still sort by
 * value. Rows arrive in blocks through Append. An edited pack name is stored in its row first and
 * then announced by packEdited; SetPack and SetPackTrend write names and flags back to the rows
 * that match.
 */
#include "app/flight_table_model.h"

#include <cmath>

#include "app/icons.h"
#include "model/analysis_result.h"
#include "model/verdict.h"

namespace zelvana {
namespace {

QString Text(const std::string& text) { return QString::fromStdString(text); }

// Minutes and seconds: "7:05".
QString DurationText(double seconds) {
  // Rounding comes before the split into minutes and seconds: 424.6 s becomes 425 and shows
  // "7:05", and 59.7 s shows "1:00", not "0:60".
  if (!std::isfinite(seconds)) return {};
  const auto whole = static_cast<long long>(std::llround(seconds));
  return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}

// "2019-06-15 10:12:03" of "2019-06-15T10:12:03.200": to the second, as the protocol shows it.
QString DateText(const std::string& iso) {
  QString text = Text(iso);
  // A text with the prefix of an ISO 8601 duration is kept whole, since replacing its T and
  // cutting at the point would garble it.
  if (text.startsWith(QLatin1String("PT")) || text.startsWith(QLatin1String("-PT"))) return text;
  text.replace(QLatin1Char('T'), QLatin1Char(' '));
  const qsizetype point = text.indexOf(QLatin1Char('.'));
  return point < 0 ? text : text.left(point);
}

QString NumberText(double value, int decimals, const char* unit) {
  if (!std::isfinite(value)) return {};
  return QString::number(value, 'f', decimals) + QLatin1Char(' ') + QString::fromUtf8(unit);
}

// Numbers sort as numbers; a missing one sorts before every number.
QVariant NumberKey(double value) {
  // NaN compares false with every number and would leave the sort without a consistent order, so a
  // missing value gets the lowest key.
  return std::isfinite(value) ? QVariant(value) : QVariant(-HUGE_VAL);
}

// The row's figures (rounded as the summary table has them); all unknown for a log without
// segments.
const FlightRecord& FiguresOf(const SummaryRow& s) {
  // One shared record stands in for every row without a segment. Otherwise the reference points
  // into `s` and must not outlive it.
  static const FlightRecord kUnknown;
  return s.flight ? *s.flight : kUnknown;
}

// "86 %" where the state of health is known, else "4310 mAh" where the capacity is.
QString HealthText(const FlightRecord& f) {
  if (std::isfinite(f.stateOfHealthPercent))
    return QString::number(std::llround(f.stateOfHealthPercent)) + QStringLiteral(" %");
  return NumberText(f.capacityMah, 0, "mAh");
}

// Rows with a state of health sort by it; rows with a capacity only come before them, by their
// capacity (a capacity and a share do not compare), and rows with neither first.
constexpr double kCapacityOnlyOffset = -1e12;
// With 86 % the key is 86; with only 4310 mAh it is -1e12 + 4310 = -999999995690, below any
// percentage yet still in order among capacities; with neither it is the lowest value.
QVariant HealthKey(const FlightRecord& f) {
  if (std::isfinite(f.stateOfHealthPercent)) return f.stateOfHealthPercent;
  if (std::isfinite(f.capacityMah)) return kCapacityOnlyOffset + f.capacityMah;
  return -HUGE_VAL;
}

}  // namespace

std::optional<QColor> FlightTableModel::VerdictColor(const FlightVerdict& verdict) {
  if (!verdict.verdict) return std::nullopt;
  // fromRgb ignores the alpha part, so the lamp colour is opaque whatever the table holds there.
  return QColor::fromRgb(RowOf(*verdict.verdict).color);
}

int FlightTableModel::rowCount(const QModelIndex& parent) const {
  // Table rows have no children, so a valid parent must report zero; otherwise Qt would take the
  // table for a tree.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FlightTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kColumnCount;
}

QVariant FlightTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case kDate:
      return tr("Date");
    case kFile:
      return tr("File");
    case kVehicle:
      return tr("Vehicle");
    case kCells:
      return tr("Cells");
    case kFlightTime:
      return tr("Flight time");
    case kMinimumVoltage:
      return tr("Min. voltage");
    case kVerdict:
      return tr("Verdict");
    case kResistance:
      return tr("Resistance");
    case kHealth:
      return tr("Health");
    case kPack:
      return tr("Pack");
    default:
      return {};
  }
}

QVariant FlightTableModel::Display(const FlightRow& row, int column) const {
  const SummaryRow& s = row.summary;
  const FlightRecord& f = FiguresOf(s);
  switch (column) {
    case kDate:
      return DateText(IsoTimeText(f.begin, s.timeKind));
    case kFile:
      return row.displayName;
    case kVehicle:
      return Text(s.vehicle);
    case kCells:
      return f.cells > 0 ? QStringLiteral("%1S").arg(f.cells) : QString();
    case kFlightTime:
      return DurationText(f.flightSeconds);
    case kMinimumVoltage:
      return NumberText(f.minimumVoltage, 2, "V");
    case kVerdict:
      // An error takes the place of the verdict text, even in a row that has a segment.
      return s.error.empty() ? Text(std::string(s.VerdictText()))
                             : tr("Error: %1").arg(Text(s.error));
    case kResistance:
      return NumberText(f.resistanceMilliohm, 1, "m\u03A9");
    case kHealth:
      return HealthText(f);
    case kPack:
      return row.pack;
    default:
      return {};
  }
}

QVariant FlightTableModel::SortKey(const FlightRow& row, int column) const {
  const FlightRecord& f = FiguresOf(row.summary);
  switch (column) {
    case kCells:
      // As text "10S" would sort before "4S"; a count of zero means unknown and sorts first.
      return f.cells > 0 ? QVariant(static_cast<double>(f.cells)) : QVariant(-HUGE_VAL);
    case kFlightTime:
      return NumberKey(f.flightSeconds);
    case kMinimumVoltage:
      return NumberKey(f.minimumVoltage);
    case kResistance:
      return NumberKey(f.resistanceMilliohm);
    case kHealth:
      return HealthKey(f);
    case kVerdict: {
      // Worst last; texts that grade nothing before every grade.
      const std::optional<int> severity = VerdictSeverity(f.verdict);
      return severity ? QVariant(static_cast<double>(*severity)) : QVariant(-1.0);
    }
    default:
      // The remaining columns sort by their shown text; a date written year first falls into time
      // order that way.
      return Display(row, column).toString();
  }
}

QVariant FlightTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const FlightRow& row = rows_[index.row()];
  const FlightRecord& f = FiguresOf(row.summary);
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return Display(row, column);
    case kSortRole:
      return SortKey(row, column);
    case Qt::ToolTipRole:
      if (column == kFile) return row.path;
      if (column == kVerdict && !row.summary.error.empty()) return Text(row.summary.error);
      if (column == kPack && row.packFlagged) return row.packTrend;
      // The tip needs a capacity: a state of health alone gives none, as the cell already shows
      // it.
      if (column == kHealth && std::isfinite(f.capacityMah)) {
        QString tip = tr("Capacity, full to empty: %1").arg(NumberText(f.capacityMah, 0, "mAh"));
        if (std::isfinite(f.stateOfHealthPercent))
          tip += tr("\nState of health: %1 % of the rated capacity")
                     .arg(std::llround(f.stateOfHealthPercent));
        return tip;
      }
      return {};
    case Qt::BackgroundRole:
      if (column == kVerdict)
        if (const auto color = VerdictColor(f.verdict)) return *color;
      return {};
    case Qt::ForegroundRole:
      // Picks the text colour by the brightness of the lamp colour: pure yellow has a qGray of 215
      // and gets black text, pure blue has 39 and gets white.
      if (column == kVerdict)
        if (const auto color = VerdictColor(f.verdict))
          return qGray(color->rgb()) > 128 ? QColor(Qt::black) : QColor(Qt::white);
      // Reached only where no verdict colour applies, so an error is red on the normal background
      // and never on a lamp colour.
      if (column == kVerdict && !row.summary.error.empty()) return QColor(Qt::darkRed);
      return {};
    case Qt::DecorationRole:
      if (column == kPack && row.packFlagged) return FlaggedPackIcon();
      return {};
    case Qt::TextAlignmentRole:
      if (column == kCells || column == kFlightTime || column == kMinimumVoltage ||
          column == kResistance || column == kHealth)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
      return {};
    default:
      return {};
  }
}

Qt::ItemFlags FlightTableModel::flags(const QModelIndex& index) const {
  Qt::ItemFlags flags = QAbstractTableModel::flags(index);
  // A pack name belongs to a log's hash and a segment, the pair by which SetPack finds rows, so a
  // row that lacks either cannot be named.
  if (index.isValid() && index.column() == kPack && index.row() < rows_.size() &&
      !rows_[index.row()].hash.empty() && rows_[index.row()].summary.flight)
    flags |= Qt::ItemIsEditable;
  return flags;
}

bool FlightTableModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // The flags test also covers an invalid index and a row out of range, so the row access below
  // relies on it.
  if (role != Qt::EditRole || !(flags(index) & Qt::ItemIsEditable)) return false;
  const QString pack = value.toString().trimmed();
  rows_[index.row()].pack = pack;
  // The row already holds the trimmed name when packEdited goes out, so a slot that reads the row
  // sees the new one. The row number sent is this model's, not that of a sorting proxy.
  emit dataChanged(index, index);
  emit packEdited(index.row(), pack);
  return true;
}

// The reset makes views drop their indexes and selection; row numbers kept from before no longer
// apply.
void FlightTableModel::Clear() {
  beginResetModel();
  rows_.clear();
  endResetModel();
}

void FlightTableModel::Append(QVector<FlightRow> rows) {
  // An empty block must stop here, because beginInsertRows needs a last row that is not before the
  // first. With 10 rows present and 3 new ones, the range is 10 to 12.
  if (rows.isEmpty()) return;
  const int first = static_cast<int>(rows_.size());
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  for (FlightRow& row : rows) rows_.push_back(std::move(row));
  endInsertRows();
}

void FlightTableModel::SetPack(const std::string& hash, int segment, const QString& pack) {
  for (int i = 0; i < rows_.size(); ++i) {
    FlightRow& row = rows_[i];
    // There is no early exit: copies of one log in a folder share a hash, and each of their rows
    // takes the name. A row without a segment counts as -1.
    if (row.hash != hash || row.summary.Segment().value_or(-1) != segment) continue;
    row.pack = pack;
    emit dataChanged(index(i, kPack), index(i, kPack));
  }
}

// Rows are matched by the name they hold now, so a new name has to be in the row before its trend
// is set.
void FlightTableModel::SetPackTrend(const QString& pack, bool flagged, const QString& trend) {
  for (int i = 0; i < rows_.size(); ++i) {
    FlightRow& row = rows_[i];
    if (row.pack != pack) continue;
    // Rows without a pack match an empty name but are never flagged, and the trend text shows only
    // on flagged rows.
    row.packFlagged = flagged && !pack.isEmpty();
    row.packTrend = trend;
    emit dataChanged(index(i, kPack), index(i, kPack));
  }
}

}  // namespace zelvana
