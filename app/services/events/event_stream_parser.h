#pragma once

#include "core/errors.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringDecoder>
#include <optional>

namespace orv {

// One event of a server-sent-event body, as dispatched at its closing empty line.
struct StreamEvent {
    std::optional<QString> name;
    QString data;

    bool operator==(const StreamEvent&) const = default;
};

// The camera's event format, read from a body that arrives in arbitrary chunks. One parser per
// connection; the last event id is carried into the next one by the owner.
class EventStreamParser {
public:
    // The peer is outside input: a line or an event that never ends must not grow without bound.
    static constexpr qsizetype maxLineLength = 16 * 1024;
    static constexpr qsizetype maxDataLength = 64 * 1024;

    explicit EventStreamParser(std::optional<qint64> lastEventId = std::nullopt)
        : lastEventId_(lastEventId) {}

    // Takes the next chunk and returns the events it completed. A character split between two
    // chunks is decoded whole. Throws FormatError when a line or an event's data exceeds its cap.
    QList<StreamEvent> feed(const QByteArray& chunk);

    std::optional<qint64> lastEventId() const { return lastEventId_; }

private:
    void line(const QString& text, QList<StreamEvent>& out);
    void field(const QString& name, const QString& value);

    QStringDecoder decoder_{QStringDecoder::Utf8};
    QString pending_;
    // A line ended by "\r" whose "\n" may still come at the start of the next chunk.
    bool afterCr_ = false;
    std::optional<QString> event_;
    QString data_;
    std::optional<qint64> lastEventId_;
};

} // namespace orv
