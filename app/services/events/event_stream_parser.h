#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <optional>

namespace orv {

// One event of a server-sent-event body, as dispatched at its closing empty line.
struct StreamEvent {
    std::optional<QString> name;
    QString data;

    bool operator==(const StreamEvent&) const = default;
};

// The camera's event format, read from a body that arrives in arbitrary chunks. Lines are split
// on the raw bytes (CR and LF never occur inside a UTF-8 sequence) and each complete line is
// decoded by itself, so what comes out does not depend on where the chunks end, whatever bytes
// the peer sends. One parser per connection; the last event id is carried into the next one by
// the owner.
class EventStreamParser {
public:
    // The peer is outside input: a line or an event that never ends must not grow without bound.
    static constexpr qsizetype maxLineLength = 16 * 1024; // bytes of one line
    static constexpr qsizetype maxDataLength = 64 * 1024; // characters of one event's data

    explicit EventStreamParser(std::optional<qint64> lastEventId = std::nullopt)
        : lastEventId_(lastEventId) {}

    // Takes the next chunk and returns the events it completed. A line or an event's data beyond
    // its cap fails the parser: the events completed before it are still returned, and the
    // parser then takes nothing more.
    QList<StreamEvent> feed(QByteArrayView chunk);

    bool failed() const { return failure_.has_value(); }
    // Why the parser failed, once it has.
    const std::optional<QString>& failure() const { return failure_; }
    std::optional<qint64> lastEventId() const { return lastEventId_; }

private:
    void line(QByteArrayView bytes, QList<StreamEvent>& out);
    void field(const QString& name, const QString& value);

    QByteArray pending_;
    // A line ended by "\r" whose "\n" may still come at the start of the next chunk.
    bool afterCr_ = false;
    std::optional<QString> event_;
    QString data_;
    std::optional<qint64> lastEventId_;
    std::optional<QString> failure_;
};

} // namespace orv
