// The PostgreSQL connection of the flight history, over libpq. Parameters travel as text
// beside the statement (PQexecParams), never inside it; messages never show the password.
#include <libpq-fe.h>

#include <array>
#include <charconv>
#include <cstring>
#include <string>

#include "analysis/history_connection.h"

namespace zelvana::history {
namespace {

struct ConnectionCloser {
  void operator()(PGconn* connection) const { PQfinish(connection); }
};
struct ResultClearer {
  void operator()(PGresult* result) const { PQclear(result); }
};
using ResultHandle = std::unique_ptr<PGresult, ResultClearer>;

// Any number for the advisory lock that serialises migrations across connections.
constexpr const char* kMigrationLockKey = "5141016";

// "?" placeholders to PostgreSQL's "$1", "$2", ...; the store's SQL has no "?" in literals.
std::string Placeholders(const std::string& sql) {
  std::string out;
  int n = 0;
  for (const char c : sql) {
    if (c == '?') {
      out += '$' + std::to_string(++n);
    } else {
      out += c;
    }
  }
  return out;
}

std::string ToText(double value) {
  std::array<char, 32> buffer{};
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
  return std::string(buffer.data(), result.ptr);
}

void IgnoreNotice(void*, const char*) {}

class PostgresConnection : public Connection {
 public:
  explicit PostgresConnection(const std::string& url) : where_(MaskHistoryUrl(url)) {
    // A server that does not answer must not hang a batch run.
    const char* keys[] = {"dbname", "connect_timeout", nullptr};
    const char* values[] = {url.c_str(), "10", nullptr};
    connection_.reset(PQconnectdbParams(keys, values, 1));
    if (!connection_) throw HistoryError("Flight history " + where_ + " cannot be opened");
    if (PQstatus(connection_.get()) != CONNECTION_OK) {
      throw HistoryError("Flight history " + where_ +
                         " cannot be opened: " + Message(PQerrorMessage(connection_.get())));
    }
    PQsetNoticeProcessor(connection_.get(), IgnoreNotice, nullptr);
  }

  std::vector<Row> Run(const std::string& sql, const std::vector<Value>& params = {}) override {
    std::vector<std::string> texts(params.size());
    std::vector<const char*> pointers(params.size(), nullptr);
    for (std::size_t i = 0; i < params.size(); ++i) {
      const Value& value = params[i];
      if (const auto* n = std::get_if<std::int64_t>(&value)) {
        texts[i] = std::to_string(*n);
      } else if (const auto* d = std::get_if<double>(&value)) {
        texts[i] = ToText(*d);
      } else if (const auto* s = std::get_if<std::string>(&value)) {
        texts[i] = *s;
      } else {
        continue;  // NULL
      }
      pointers[i] = texts[i].c_str();
    }
    ResultHandle result(PQexecParams(connection_.get(), Placeholders(sql).c_str(),
                                     static_cast<int>(params.size()), nullptr, pointers.data(),
                                     nullptr, nullptr, 0));
    const ExecStatusType status = result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
      const char* state = result ? PQresultErrorField(result.get(), PG_DIAG_SQLSTATE) : nullptr;
      const std::string text =
          "Flight history " + where_ + ": " +
          Message(result ? PQresultErrorMessage(result.get()) : PQerrorMessage(connection_.get()));
      // Serialisation failure, deadlock, or a unique key taken by a concurrent writer.
      if (state && (!std::strcmp(state, "40001") || !std::strcmp(state, "40P01") ||
                    !std::strcmp(state, "23505"))) {
        throw BusyError(text);
      }
      throw HistoryError(text);
    }
    std::vector<Row> rows;
    const int count = PQntuples(result.get()), columns = PQnfields(result.get());
    for (int r = 0; r < count; ++r) {
      Row row;
      for (int c = 0; c < columns; ++c) {
        if (PQgetisnull(result.get(), r, c)) {
          row.emplace_back(std::monostate{});
        } else {
          row.emplace_back(std::string(PQgetvalue(result.get(), r, c),
                                       static_cast<std::size_t>(PQgetlength(result.get(), r, c))));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  }

  void Begin() override { Run("BEGIN"); }
  void LockForMigration() override {
    Run(std::string("SELECT pg_advisory_xact_lock(") + kMigrationLockKey + ")");
  }
  void Commit() override { Run("COMMIT"); }
  void Rollback() noexcept override {
    if (PQtransactionStatus(connection_.get()) != PQTRANS_IDLE) {
      PQclear(PQexec(connection_.get(), "ROLLBACK"));
    }
  }
  std::string Where() const override { return where_; }

 private:
  static std::string Message(const char* text) {
    std::string message = text ? text : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    return message;
  }

  std::string where_;
  std::unique_ptr<PGconn, ConnectionCloser> connection_;
};

}  // namespace

std::unique_ptr<Connection> OpenPostgres(const std::string& url) {
  return std::make_unique<PostgresConnection>(url);
}

}  // namespace zelvana::history
