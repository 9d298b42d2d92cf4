// The SQLite connection of the flight history: WAL journal so readers never wait for a writer,
// a busy timeout for writers, write transactions that take the lock at once.
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "analysis/history_connection.h"

namespace zelvana::history {
namespace {

constexpr int kBusyTimeoutMs = 10000;

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
struct StatementFinalizer {
  void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using DbHandle = std::unique_ptr<sqlite3, DbCloser>;
using StatementHandle = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

bool IsBusy(int code) {
  const int primary = code & 0xFF;
  return primary == SQLITE_BUSY || primary == SQLITE_LOCKED;
}

class SqliteConnection : public Connection {
 public:
  explicit SqliteConnection(std::string path) : path_(std::move(path)) {
    const std::filesystem::path folder = std::filesystem::path(path_).parent_path();
    if (!folder.empty()) {
      std::error_code error;
      std::filesystem::create_directories(folder, error);
      if (error) {
        throw HistoryError("Flight history " + path_ + " cannot be opened: cannot create folder " +
                           folder.string() + ": " + error.message());
      }
    }
    sqlite3* raw = nullptr;
    const int code =
        sqlite3_open_v2(path_.c_str(), &raw,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    db_.reset(raw);
    if (code != SQLITE_OK) {
      throw HistoryError("Flight history " + path_ + " cannot be opened: " +
                         (raw ? sqlite3_errmsg(raw) : sqlite3_errstr(code)));
    }
    sqlite3_extended_result_codes(db_.get(), 1);
    sqlite3_busy_timeout(db_.get(), kBusyTimeoutMs);
    Run("PRAGMA foreign_keys=ON");
    // With WAL, NORMAL syncs at checkpoints rather than at every commit: a batch recording
    // one transaction per log stays fast, and a crash can lose only the last commits, never
    // leave the file damaged.
    Run("PRAGMA synchronous=NORMAL");
  }

  // WAL lets readers go on while one connection writes; switching needs a moment alone. The
  // switch is written into the file, so it waits until the file is known to be a history.
  void Ready() override {
    const auto rows = Run("PRAGMA journal_mode=WAL");
    if (rows.empty() || !std::holds_alternative<std::string>(rows[0][0]) ||
        std::get<std::string>(rows[0][0]) != "wal") {
      throw HistoryError("Flight history " + path_ + " cannot be opened: no WAL journal");
    }
  }

  std::vector<Row> Run(const std::string& sql, const std::vector<Value>& params = {}) override {
    sqlite3_stmt* raw = nullptr;
    int code =
        sqlite3_prepare_v2(db_.get(), sql.c_str(), static_cast<int>(sql.size()), &raw, nullptr);
    StatementHandle statement(raw);
    if (code != SQLITE_OK) Fail(code);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const int index = static_cast<int>(i) + 1;
      const Value& value = params[i];
      if (std::holds_alternative<std::int64_t>(value)) {
        code = sqlite3_bind_int64(raw, index, std::get<std::int64_t>(value));
      } else if (std::holds_alternative<double>(value)) {
        code = sqlite3_bind_double(raw, index, std::get<double>(value));
      } else if (std::holds_alternative<std::string>(value)) {
        const std::string& text = std::get<std::string>(value);
        code = sqlite3_bind_text(raw, index, text.data(), static_cast<int>(text.size()),
                                 SQLITE_TRANSIENT);
      } else {
        code = sqlite3_bind_null(raw, index);
      }
      if (code != SQLITE_OK) Fail(code);
    }
    std::vector<Row> rows;
    while ((code = sqlite3_step(raw)) == SQLITE_ROW) {
      Row row;
      const int columns = sqlite3_column_count(raw);
      for (int c = 0; c < columns; ++c) {
        switch (sqlite3_column_type(raw, c)) {
          case SQLITE_INTEGER:
            row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(raw, c)));
            break;
          case SQLITE_FLOAT:
            row.emplace_back(sqlite3_column_double(raw, c));
            break;
          case SQLITE_NULL:
            row.emplace_back(std::monostate{});
            break;
          default: {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, c));
            row.emplace_back(std::string(text ? text : "",
                                         static_cast<std::size_t>(sqlite3_column_bytes(raw, c))));
          }
        }
      }
      rows.push_back(std::move(row));
    }
    if (code != SQLITE_DONE) Fail(code);
    return rows;
  }

  // IMMEDIATE takes the write lock at the start, so two writers never both read and then
  // find they cannot write.
  void Begin() override { Run("BEGIN IMMEDIATE"); }
  void LockForMigration() override {}  // BEGIN IMMEDIATE already keeps other writers out
  void Commit() override { Run("COMMIT"); }
  void Rollback() noexcept override {
    if (!sqlite3_get_autocommit(db_.get()))
      sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
  std::string Where() const override { return path_; }

 private:
  [[noreturn]] void Fail(int code) {
    const std::string text = "Flight history " + path_ + ": " + sqlite3_errmsg(db_.get());
    if (IsBusy(code)) throw BusyError(text);
    throw HistoryError(text);
  }

  std::string path_;
  DbHandle db_;
};

}  // namespace

std::unique_ptr<Connection> OpenSqlite(const std::string& path) {
  return std::make_unique<SqliteConnection>(path);
}

}  // namespace zelvana::history
