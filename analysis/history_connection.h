// Inside the flight history: one database connection, as the store needs it. SQLite and
// PostgreSQL each implement it; the store's SQL is written once, with "?" for every parameter.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "analysis/flight_history.h"

namespace zelvana::history {

using Value = std::variant<std::monostate, std::int64_t, double, std::string>;
using Row = std::vector<Value>;

// The database was busy (locked by another writer, or a serialisation conflict): the
// transaction may be tried again.
class BusyError : public HistoryError {
 public:
  using HistoryError::HistoryError;
};

class Connection {
 public:
  virtual ~Connection() = default;
  // Runs one statement with bound parameters and returns its rows (none for most statements).
  virtual std::vector<Row> Run(const std::string& sql, const std::vector<Value>& params = {}) = 0;
  // Starts a write transaction.
  virtual void Begin() = 0;
  // Inside a transaction: keeps other connections from migrating at the same time.
  virtual void LockForMigration() = 0;
  virtual void Commit() = 0;
  virtual void Rollback() noexcept = 0;
  // Where the history is, for messages (without a password).
  virtual std::string Where() const = 0;
};

std::unique_ptr<Connection> OpenSqlite(const std::string& path);
std::unique_ptr<Connection> OpenPostgres(const std::string& url);

}  // namespace zelvana::history
