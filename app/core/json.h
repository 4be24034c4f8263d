#pragma once

#include "json_fwd.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace orv {

namespace json {

// Documents we read (camera answers, bundle manifests, stored files) are a few levels deep. A
// peer's answer nested tens of thousands of levels would overflow the stack in the recursive
// dump and copy of the parsed value, so nesting beyond this is refused while parsing.
inline constexpr int maxDepth = 32;

// Parses a document; malformed text, or nesting deeper than maxDepth, is a FormatError. Every
// reader of JSON goes through here: nothing else in the program calls the library's parser
// (scripts/check-json-reader is the test that holds it so).
Json parse(QByteArrayView text);
QByteArray dump(const Json& value);

// A value as a short flat text for a message: a text as it is, another scalar as JSON, an
// object or array with its own members only (a container inside shows as {…} or […]). Cut after
// `limit` characters with "…". The work is bounded by the limit, whatever the value holds.
QString brief(const Json& value, qsizetype limit);

QString text(const std::string& utf8);
std::string utf8(const QString& text);

// The value under `key`, or nullptr when the key is missing; `object` must be an object.
const Json* find(const Json& object, std::string_view key);

// Typed readers. The optional ones give nullopt for a missing key or null; every reader fails
// with a FormatError naming the key when the value is of another JSON type, and the required
// ones also when it is missing or null.
std::optional<QString> optString(const Json& object, std::string_view key);
QString reqString(const Json& object, std::string_view key);
std::optional<bool> optBool(const Json& object, std::string_view key);
bool reqBool(const Json& object, std::string_view key);
// Any JSON number, truncated toward zero; one outside the 64-bit range fails instead of
// overflowing.
std::optional<qint64> optInt(const Json& object, std::string_view key);
qint64 reqInt(const Json& object, std::string_view key);

qint64 toInt(const Json& number, std::string_view key);

// A text or JSON null, for bodies that always write every key.
Json orNull(const std::optional<QString>& value);
Json orNull(const std::optional<qint64>& value);
Json orNull(const std::optional<bool>& value);

} // namespace json
} // namespace orv
