// The flight history's address: which database it names, and the same address for messages,
// with every password in it replaced by "***".
#include <algorithm>
#include <cctype>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/flight_history.h"
#include "analysis/history_connection.h"

namespace zelvana {
namespace {

constexpr std::string_view kMask = "***";

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (LowerAscii(text[i]) != LowerAscii(prefix[i])) return false;
  return true;
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// The length of a URI scheme and its colon at the start of `url` ("postgresql:" gives 11), or 0.
std::size_t SchemeLength(std::string_view url) {
  if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return 0;
  std::size_t i = 1;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '+' ||
                            url[i] == '-' || url[i] == '.'))
    ++i;
  return i < url.size() && url[i] == ':' ? i + 1 : 0;
}

// A scheme that means PostgreSQL, or was meant to ("postgres:", "PostgreSQL:", "postgresq:").
bool IsPostgresScheme(std::string_view url) {
  const std::size_t length = SchemeLength(url);
  return length > 0 && StartsWithNoCase(url.substr(0, length), "postgres");
}

// A libpq connection string of keyword=value pairs: it starts with a keyword and '='.
bool IsKeywordValueString(std::string_view url) {
  std::size_t i = 0;
  while (i < url.size() && IsSpace(url[i])) ++i;
  const std::size_t start = i;
  while (i < url.size() && (std::isalnum(static_cast<unsigned char>(url[i])) || url[i] == '_')) ++i;
  if (i == start || std::isdigit(static_cast<unsigned char>(url[start]))) return false;
  while (i < url.size() && IsSpace(url[i])) ++i;
  return i < url.size() && url[i] == '=';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = LowerAscii(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// `text` with its %XX escapes decoded, as libpq decodes the parts of a URI; none where an
// escape is broken.
std::optional<std::string> PercentDecoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
      continue;
    }
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    out += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return out;
}

// Where the parts of a URI are: the user information ends at the last '@' before the query,
// so that a password holding '/' or '@' is taken whole (libpq would end it at the first one
// and show the rest as a host or port).
struct UriParts {
  std::size_t authority = 0;              // after "scheme:" and its slashes
  std::size_t at = std::string::npos;     // the '@' after the user information
  std::size_t colon = std::string::npos;  // the ':' before the password
  std::size_t query = std::string::npos;  // the '?'
};

UriParts SplitUri(std::string_view url) {
  UriParts parts;
  std::size_t i = SchemeLength(url);
  while (i < url.size() && url[i] == '/') ++i;
  parts.authority = i;
  parts.query = url.find('?', i);
  const std::size_t end = parts.query == std::string::npos ? url.size() : parts.query;
  const std::size_t at = url.substr(0, end).rfind('@');
  if (at != std::string::npos && at >= i) {
    parts.at = at;
    const std::size_t colon = url.substr(0, at).find(':', i);
    if (colon != std::string::npos) parts.colon = colon;
  }
  return parts;
}

// One "key=value" of a URI's query.
struct QueryParameter {
  std::size_t begin = 0, valueBegin = 0, end = 0;  // the value runs from valueBegin to end
  bool isPassword = false;
};

std::vector<QueryParameter> QueryParameters(std::string_view url, std::size_t query) {
  std::vector<QueryParameter> parameters;
  if (query == std::string::npos) return parameters;
  std::size_t begin = query + 1;
  while (begin <= url.size()) {
    std::size_t end = url.find('&', begin);
    if (end == std::string::npos) end = url.size();
    const std::size_t equals = url.substr(0, end).find('=', begin);
    if (equals != std::string::npos) {
      const std::optional<std::string> key = PercentDecoded(url.substr(begin, equals - begin));
      // A key that cannot be decoded may still be meant as the password: its value is hidden.
      parameters.push_back({begin, equals + 1, end, !key || LowerAscii(*key) == "password"});
    } else if (end > begin) {
      parameters.push_back({begin, end, end, false});
    }
    begin = end + 1;
  }
  return parameters;
}

// The password values of a keyword=value string: [begin, end) of each, quotes included.
std::vector<std::pair<std::size_t, std::size_t>> KeywordPasswords(std::string_view text) {
  std::vector<std::pair<std::size_t, std::size_t>> values;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && IsSpace(text[i])) ++i;
    const std::size_t keyBegin = i;
    while (i < text.size() && !IsSpace(text[i]) && text[i] != '=') ++i;
    const std::string key = LowerAscii(text.substr(keyBegin, i - keyBegin));
    while (i < text.size() && IsSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '=') {
      ++i;
      continue;
    }
    ++i;
    while (i < text.size() && IsSpace(text[i])) ++i;
    const std::size_t valueBegin = i;
    if (i < text.size() && text[i] == '\'') {
      for (++i; i < text.size() && text[i] != '\''; ++i)
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
      if (i < text.size()) ++i;
    } else {
      for (; i < text.size() && !IsSpace(text[i]); ++i)
        if (text[i] == '\\' && i + 1 < text.size()) ++i;
    }
    if (key == "password") values.emplace_back(valueBegin, i);
  }
  return values;
}

// A keyword=value string's value as libpq reads it: quotes removed, backslash escapes resolved.
std::string UnquotedValue(std::string_view value) {
  if (!value.empty() && value.front() == '\'') {
    value.remove_prefix(1);
    if (!value.empty() && value.back() == '\'') value.remove_suffix(1);
  }
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size()) ++i;
    out += value[i];
  }
  return out;
}

void AddSecret(std::vector<std::string>& secrets, std::string_view secret) {
  if (!secret.empty()) secrets.emplace_back(secret);
  if (const auto decoded = PercentDecoded(secret); decoded && !decoded->empty())
    secrets.push_back(*decoded);
}

}  // namespace

std::string MaskHistoryUrl(const std::string& url) {
  std::string masked = url;
  if (SchemeLength(url) > 0) {
    // Replaced from the end, so that the positions before stay right.
    const UriParts parts = SplitUri(url);
    const std::vector<QueryParameter> parameters = QueryParameters(url, parts.query);
    for (auto p = parameters.rbegin(); p != parameters.rend(); ++p)
      if (p->isPassword) masked.replace(p->valueBegin, p->end - p->valueBegin, kMask);
    if (parts.colon != std::string::npos)
      masked.replace(parts.colon + 1, parts.at - parts.colon - 1, kMask);
    return masked;
  }
  if (IsKeywordValueString(url)) {
    const auto values = KeywordPasswords(url);
    for (auto v = values.rbegin(); v != values.rend(); ++v)
      masked.replace(v->first, v->second - v->first, kMask);
  }
  return masked;
}

namespace history {

std::string MaskSecrets(std::string text, const std::vector<std::string>& secrets) {
  std::vector<std::string> sorted = secrets;
  // The longest first: a shorter secret inside a longer one must not leave the rest showing.
  std::sort(sorted.begin(), sorted.end(),
            [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  for (const std::string& secret : sorted) {
    if (secret.empty()) continue;
    for (std::size_t pos = text.find(secret); pos != std::string::npos;
         pos = text.find(secret, pos + kMask.size()))
      text.replace(pos, secret.size(), kMask);
  }
  return text;
}

HistoryAddress ParseHistoryAddress(const std::string& url) {
  HistoryAddress address;
  address.where = MaskHistoryUrl(url);
  if (IsPostgresScheme(url)) {
    const std::size_t scheme = SchemeLength(url);
    const std::string name = LowerAscii(std::string_view(url).substr(0, scheme));
    if ((name != "postgresql:" && name != "postgres:") || url.compare(scheme, 2, "//") != 0) {
      throw HistoryError("Flight history " + address.where +
                         " is not a PostgreSQL address: it must start with postgresql:// or "
                         "postgres://");
    }
    address.kind = HistoryAddress::Kind::kPostgres;
    // libpq knows the scheme in lower case only.
    std::string conninfo = name + url.substr(scheme);
    const UriParts parts = SplitUri(conninfo);
    // The password travels beside the address, never inside it: libpq repeats a malformed
    // address in its messages, and ends a password at a '/' or '@' it holds. libpq takes the
    // user information's password first and a "password" parameter of the query over it.
    std::string rest;  // the query without its passwords
    for (const QueryParameter& p : QueryParameters(conninfo, parts.query)) {
      const std::string_view value =
          std::string_view(conninfo).substr(p.valueBegin, p.end - p.valueBegin);
      if (!p.isPassword) {
        rest += (rest.empty() ? "?" : "&") + conninfo.substr(p.begin, p.end - p.begin);
        continue;
      }
      AddSecret(address.secrets, value);
      address.password = PercentDecoded(value);
      if (!address.password) {
        throw HistoryError("Flight history " + address.where +
                           " is not a PostgreSQL address: its password has a broken %-escape");
      }
    }
    std::optional<std::string> queryPassword = address.password;
    if (parts.query != std::string::npos) conninfo = conninfo.substr(0, parts.query) + rest;
    if (parts.colon != std::string::npos) {
      const std::string_view value =
          std::string_view(conninfo).substr(parts.colon + 1, parts.at - parts.colon - 1);
      AddSecret(address.secrets, value);
      address.password = PercentDecoded(value);
      if (!address.password) {
        throw HistoryError("Flight history " + address.where +
                           " is not a PostgreSQL address: its password has a broken %-escape");
      }
      if (queryPassword) address.password = queryPassword;
      conninfo.erase(parts.colon, parts.at - parts.colon);
    }
    address.target = std::move(conninfo);
    return address;
  }
  if (IsKeywordValueString(url)) {
    address.kind = HistoryAddress::Kind::kPostgres;
    for (const auto& [begin, end] : KeywordPasswords(url)) {
      const std::string_view value = std::string_view(url).substr(begin, end - begin);
      address.secrets.emplace_back(value);
      address.secrets.push_back(UnquotedValue(value));
    }
    address.target = url;
    return address;
  }
  address.kind = HistoryAddress::Kind::kSqlite;
  address.target = StartsWithNoCase(url, "sqlite:") ? url.substr(7) : url;
  if (address.target.empty()) address.target = DefaultHistoryPath();
  address.where = address.target;
  return address;
}

}  // namespace history
}  // namespace zelvana
