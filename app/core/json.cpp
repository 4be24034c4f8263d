/*
 * Wraps the JSON library for the program: a depth-limited parse that turns bad input into
 * FormatError, a compact dump, a bounded one-line summary for messages, and typed key readers. The
 * optional readers go through present(), which treats a missing key and null alike and, through
 * find(), throws when the holder is not an object. Each required reader calls its optional one and
 * adds only the missing-key error. Every integer read goes through toInt, which takes signed,
 * unsigned and float numbers and refuses those outside qint64.
 */
#include "json.h"

#include "errors.h"

#include <cmath>
#include <limits>

namespace orv::json {

namespace {

QString keyText(std::string_view key) {
    return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
}

[[noreturn]] void wrongType(std::string_view key, const char* expected) {
    throw FormatError(
        QStringLiteral("\"%1\" is not %2").arg(keyText(key), QLatin1String(expected)));
}

[[noreturn]] void missing(std::string_view key) {
    throw FormatError(QStringLiteral("\"%1\" is missing").arg(keyText(key)));
}

// Invalid UTF-8 inside a string becomes a replacement character instead of making the dump throw.
QString scalarText(const Json& value) {
    return text(value.dump(-1, ' ', false, Json::error_handler_t::replace));
}

QString memberText(const Json& value, qsizetype limit) {
    // A long text is cut before it is written out, so that one member costs no more than the
    // limit; a character split at the cut shows as a replacement character.
    if (value.is_string() && value.get_ref<const std::string&>().size() > std::size_t(limit))
        return scalarText(Json(value.get_ref<const std::string&>().substr(0, std::size_t(limit))));
    // A nested container is never walked, only named by a placeholder, so each member costs at
    // most about `limit`; a 10,000-byte string with limit 40 is first cut to 40 bytes, then
    // quoted.
    if (value.is_object())
        return value.empty() ? QStringLiteral("{}") : QStringLiteral("{…}");
    if (value.is_array())
        return value.empty() ? QStringLiteral("[]") : QStringLiteral("[…]");
    return scalarText(value);
}

// Keeps the first `limit` UTF-16 units and adds an ellipsis, so a cut result is limit + 1 long:
// "abcdef" with limit 4 gives "abcd…".
QString cut(QString out, qsizetype limit) {
    if (out.size() <= limit)
        return out;
    out.truncate(limit);
    return out + QStringLiteral("…");
}

const Json* present(const Json& object, std::string_view key) {
    const Json* value = find(object, key);
    return value && !value->is_null() ? value : nullptr;
}

} // namespace

Json parse(QByteArrayView text) {
    // The callback sees each object and array as it opens, with the depth of its parent; the
    // parser itself keeps its own stack, so refusing here is what keeps the value shallow.
    bool tooDeep = false;
    const Json::parser_callback_t limitDepth = [&tooDeep](int depth, Json::parse_event_t event,
                                                          Json&) {
        // The outermost container opens at depth 0, so with maxDepth 32 the 33rd nested level is
        // the first refused.
        if ((event == Json::parse_event_t::object_start ||
             event == Json::parse_event_t::array_start) &&
            depth >= maxDepth)
            tooDeep = true;
        return !tooDeep;
    };
    // With exceptions off, a syntax error yields a discarded value instead of throwing; the depth
    // test comes first so a too-deep document gets its own message rather than "not valid JSON".
    Json value = Json::parse(text.begin(), text.end(), limitDepth, false);
    if (tooDeep)
        throw FormatError(QStringLiteral("JSON nested deeper than %1 levels").arg(maxDepth));
    if (value.is_discarded())
        throw FormatError(QStringLiteral("not valid JSON"));
    return value;
}

// One line, no indentation; key order is kept because Json is the ordered type.
QByteArray dump(const Json& value) {
    const std::string out = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(out.data(), static_cast<qsizetype>(out.size()));
}

QString brief(const Json& value, qsizetype limit) {
    if (value.is_string())
        return cut(text(value.get_ref<const std::string&>()), limit);
    if (!value.is_structured())
        return cut(scalarText(value), limit);
    const bool isObject = value.is_object();
    QString out = isObject ? QStringLiteral("{") : QStringLiteral("[");
    // Stops once the text passes the limit, so a container of a million members still costs about
    // limit plus one member's text.
    for (auto it = value.begin(); it != value.end() && out.size() <= limit; ++it) {
        if (it != value.begin())
            out += QLatin1Char(',');
        if (isObject)
            out += memberText(Json(it.key()), limit) + QLatin1Char(':');
        out += memberText(*it, limit);
    }
    // The closing bracket is added before cutting, so it shows only when the whole summary fits;
    // otherwise the ellipsis ends it.
    out += isObject ? QLatin1Char('}') : QLatin1Char(']');
    return cut(out, limit);
}

QString text(const std::string& utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string utf8(const QString& text) {
    return text.toStdString();
}

const Json* find(const Json& object, std::string_view key) {
    // Throwing here, instead of returning nullptr, makes reading a key from an array or scalar a
    // format error in every reader.
    if (!object.is_object())
        throw FormatError(QStringLiteral("not a JSON object"));
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::optional<QString> optString(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        wrongType(key, "a text");
    return text(value->get_ref<const std::string&>());
}

QString reqString(const Json& object, std::string_view key) {
    auto value = optString(object, key);
    if (!value)
        missing(key);
    return *value;
}

std::optional<bool> optBool(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (!value)
        return std::nullopt;
    if (!value->is_boolean())
        wrongType(key, "a boolean");
    return value->get<bool>();
}

bool reqBool(const Json& object, std::string_view key) {
    auto value = optBool(object, key);
    if (!value)
        missing(key);
    return *value;
}

qint64 toInt(const Json& number, std::string_view key) {
    // The library stores a non-negative integer literal as unsigned, so most positive numbers take
    // the second branch; the signed branch is only for negative ones.
    if (number.is_number_integer() && !number.is_number_unsigned())
        return number.get<qint64>();
    if (number.is_number_unsigned()) {
        const auto value = number.get<std::uint64_t>();
        // 18446744073709551615 is a valid JSON number but exceeds qint64, so it fails here rather
        // than wrapping.
        if (value > static_cast<std::uint64_t>(std::numeric_limits<qint64>::max()))
            wrongType(key, "a number in range");
        return static_cast<qint64>(value);
    }
    if (!number.is_number_float())
        wrongType(key, "a number");
    // Truncation is toward zero: 554.9 gives 554 and -1.5 gives -1.
    const double truncated = std::trunc(number.get<double>());
    // 2^63 is exactly representable; anything at or above it (or NaN) does not fit.
    if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
        wrongType(key, "a number in range");
    return static_cast<qint64>(truncated);
}

std::optional<qint64> optInt(const Json& object, std::string_view key) {
    const Json* value = present(object, key);
    if (!value)
        return std::nullopt;
    return toInt(*value, key);
}

qint64 reqInt(const Json& object, std::string_view key) {
    auto value = optInt(object, key);
    if (!value)
        missing(key);
    return *value;
}

Json orNull(const std::optional<QString>& value) {
    // An empty optional becomes JSON null, so the key is written with null rather than left out.
    return value ? Json(utf8(*value)) : Json();
}
Json orNull(const std::optional<qint64>& value) {
    return value ? Json(*value) : Json();
}
Json orNull(const std::optional<bool>& value) {
    return value ? Json(*value) : Json();
}

} // namespace orv::json
