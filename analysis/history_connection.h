// Inside the flight history: one database connection, as the store needs it. SQLite and
// PostgreSQL each implement it; the store's SQL is written once, with "?" for every parameter.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
  // The database is known to be a history of this program's schema (after the migration):
  // settings that change the file itself may be made now.
  virtual void Ready() {}
  // Where the history is, for messages (without a password).
  virtual std::string Where() const = 0;
};

// What a history's address names.
struct HistoryAddress {
  enum class Kind { kSqlite, kPostgres };
  Kind kind = Kind::kSqlite;
  // SQLite: the file's path. PostgreSQL: the connection URI (its scheme in lower case) or
  // keyword=value string for libpq, without the password where the URI held it.
  std::string target;
  std::optional<std::string> password;  // taken out of a URI, decoded
  std::string where;                    // for messages, without the password
  std::vector<std::string> secrets;     // the passwords as written and decoded: never shown
};

// Reads an address as OpenFlightHistory takes it: "postgresql://" and "postgres://" (in any
// case) and libpq keyword=value strings ("host=... password=...") name PostgreSQL, anything
// else a SQLite file ("sqlite:" before a path is taken off; empty: the default file). A scheme
// starting "postgres" that is not one of the two, or not followed by "//", is an error
// (HistoryError), never a file name.
HistoryAddress ParseHistoryAddress(const std::string& url);

// `text` with every one of `secrets` replaced by "***".
std::string MaskSecrets(std::string text, const std::vector<std::string>& secrets);

// `text` as PostgreSQL stores it: valid UTF-8 as it is, any other byte (and NUL) as \xHH.
std::string PostgresText(std::string_view text);

std::unique_ptr<Connection> OpenSqlite(const std::string& path);
std::unique_ptr<Connection> OpenPostgres(const HistoryAddress& address);

}  // namespace zelvana::history
