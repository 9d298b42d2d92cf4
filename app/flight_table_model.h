// The flight table: one row per log and segment of a folder run (one row for a log without
// segments or with an error), with the pack names and pack flags of the flight history.
#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QString>
#include <QVector>
#include <optional>

#include "analysis/summary_table.h"

namespace zelvana {

// One row: the summary table's row of the segment and what the window adds to it.
struct FlightRow {
  SummaryRow summary;
  QString path;         // the log file, as the single-log run opens it
  QString displayName;  // the path below the opened folder
  std::string hash;     // the log's content hash; empty when the history does not know it
  QString pack;         // the stored pack name
  bool packFlagged = false;
  QString packTrend;  // the pack's trend texts, one per line
};

class FlightTableModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column {
    kDate,
    kFile,
    kVehicle,
    kCells,
    kFlightTime,
    kMinimumVoltage,
    kVerdict,
    kResistance,
    kPack,
    // Last, so that a header state saved before it keeps its columns; a new table shows it
    // before the pack (FolderPanel::FitColumns).
    kHealth,  // state of health where known, else the capacity
    kColumnCount
  };
  // The role that sorts: numbers as doubles (missing values first), texts as they are shown.
  static constexpr int kSortRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  // Editing the pack cell asks for the pack to be named (packEdited); the cell shows the new
  // name at once.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;

  void Clear();
  void Append(QVector<FlightRow> rows);
  const FlightRow& Row(int row) const { return rows_[row]; }
  const QVector<FlightRow>& Rows() const { return rows_; }
  // Shows a flight's stored pack name (the rows of that log and segment).
  void SetPack(const std::string& hash, int segment, const QString& pack);
  // Shows whether a pack's trend crosses a limit, on every row of that pack.
  void SetPackTrend(const QString& pack, bool flagged, const QString& trend);

  // The verdict's lamp colour; nullopt where there is no verdict.
  static std::optional<QColor> VerdictColor(const FlightVerdict& verdict);

 signals:
  void packEdited(int row, const QString& pack);

 private:
  QVariant Display(const FlightRow& row, int column) const;
  QVariant SortKey(const FlightRow& row, int column) const;

  QVector<FlightRow> rows_;
};

}  // namespace zelvana
