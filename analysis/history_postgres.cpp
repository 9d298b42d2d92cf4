// The PostgreSQL connection of the flight history, over libpq. Parameters travel as text
// beside the statement (PQexecParams), never inside it; messages never show the password.
#include <libpq-fe.h>

#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/history_connection.h"
#include "common/escaped_text.h"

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

}  // namespace

// PostgreSQL keeps text in UTF-8 and refuses anything else (and NUL): a file name or pack name
// that is not UTF-8 (a Linux file name is any bytes) is stored with its stray bytes as \xHH,
// so that one such name never keeps a log from being recorded. Valid text stays as it is, so
// the same name always gives the same stored text.
std::string PostgresText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = 0;
    const std::size_t length = Utf8Sequence(text.substr(i), c);
    if (length > 0 && c != 0) {
      out.append(text, i, length);
      i += length;
      continue;
    }
    static const char kHex[] = "0123456789ABCDEF";
    const auto b = static_cast<unsigned char>(text[i++]);
    out += "\\x";
    out += kHex[b >> 4];
    out += kHex[b & 15];
  }
  return out;
}

namespace {

class PostgresConnection : public Connection {
 public:
  explicit PostgresConnection(const HistoryAddress& address)
      : where_(address.where), secrets_(address.secrets) {
    // A server that does not answer must not hang a batch run. The names are sent as UTF-8.
    std::vector<const char*> keys = {"dbname", "connect_timeout", "client_encoding"};
    std::vector<const char*> values = {address.target.c_str(), "10", "UTF8"};
    // After the address, so that it is the one libpq takes.
    if (address.password) {
      keys.push_back("password");
      values.push_back(address.password->c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    connection_.reset(PQconnectdbParams(keys.data(), values.data(), 1));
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
        texts[i] = PostgresText(*s);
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
  // libpq's text, which may repeat the address it was given, without a password.
  std::string Message(const char* text) const {
    std::string message = MaskSecrets(text ? text : "", secrets_);
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) {
      message.pop_back();
    }
    return message;
  }

  std::string where_;
  std::vector<std::string> secrets_;
  std::unique_ptr<PGconn, ConnectionCloser> connection_;
};

}  // namespace

std::unique_ptr<Connection> OpenPostgres(const HistoryAddress& address) {
  return std::make_unique<PostgresConnection>(address);
}

}  // namespace zelvana::history
