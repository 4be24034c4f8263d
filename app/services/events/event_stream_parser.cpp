/*
 * Splits each chunk into lines on CR, LF or CRLF, keeping an unfinished line in `pending_` across
 * calls, and passes each complete line to `line`. `line` applies the server-sent-event rules and
 * hands fields to `field`, which collects the event name and data until an empty line dispatches
 * them. A failure clears the pending bytes, and every later `feed` returns nothing.
 */
#include "event_stream_parser.h"

namespace orv {

// `start` is where the bytes of this chunk not yet consumed begin. Feeding "a\r" gives the line
// "a" and sets `afterCr_`; feeding "\nb" next skips the "\n" and keeps "b" pending.
QList<StreamEvent> EventStreamParser::feed(QByteArrayView chunk) {
    QList<StreamEvent> out;
    qsizetype start = 0;
    for (qsizetype i = 0; i < chunk.size() && !failed(); ++i) {
        const char c = chunk[i];
        if (c == '\n' && afterCr_) {
            // The "\n" of a "\r\n" whose "\r" ended the previous line.
            afterCr_ = false;
            start = i + 1;
            continue;
        }
        afterCr_ = false;
        if (c != '\n' && c != '\r')
            continue;
        // The cap is checked before copying, counting carried bytes plus this chunk's part of the
        // line.
        if (pending_.size() + (i - start) > maxLineLength) {
            failure_ = QStringLiteral("event stream line too long");
            break;
        }
        pending_.append(chunk.sliced(start, i - start));
        const QByteArray complete = std::exchange(pending_, QByteArray());
        line(complete, out);
        afterCr_ = c == '\r';
        start = i + 1;
    }
    if (failed()) {
        pending_.clear();
        return out;
    }
    // The leftover is capped too, so a line that never ends fails as soon as it passes the limit.
    if (pending_.size() + (chunk.size() - start) > maxLineLength) {
        failure_ = QStringLiteral("event stream line too long");
        pending_.clear();
        return out;
    }
    pending_.append(chunk.sliced(start));
    return out;
}

void EventStreamParser::line(QByteArrayView bytes, QList<StreamEvent>& out) {
    // Malformed or cut UTF-8 inside the line is replaced, never carried into the next one.
    const QString text = QString::fromUtf8(bytes);
    // An empty line with no data emits nothing but still clears the name: "event: x" followed by
    // an empty line yields no event.
    if (text.isEmpty()) {
        if (!data_.isEmpty())
            out.append(StreamEvent{event_, data_});
        data_.clear();
        event_.reset();
        return;
    }
    if (text.startsWith(u':'))
        return;
    const qsizetype colon = text.indexOf(u':');
    // A line without a colon is a field with an empty value. A bare "data" line on empty data
    // therefore leaves `data_` empty, and no event follows.
    if (colon < 0) {
        field(text, QString());
        return;
    }
    QString value = text.mid(colon + 1);
    // Only one leading space is removed: "data:  a" gives " a".
    if (value.startsWith(u' '))
        value.remove(0, 1);
    field(text.left(colon), value);
}

void EventStreamParser::field(const QString& name, const QString& value) {
    if (name == QLatin1String("event")) {
        event_ = value;
    } else if (name == QLatin1String("data")) {
        // Data lines are joined with "\n": "a" then "bc" makes "a\nbc", four characters, and that
        // total is checked against the cap.
        const qsizetype grown = data_.size() + (data_.isEmpty() ? 0 : 1) + value.size();
        if (grown > maxDataLength) {
            failure_ = QStringLiteral("event stream event too large");
            return;
        }
        if (!data_.isEmpty())
            data_.append(u'\n');
        data_.append(value);
    } else if (name == QLatin1String("id")) {
        // Only a decimal value that fits in qint64 replaces the last id; anything else keeps the
        // previous one. Other field names are ignored.
        bool ok = false;
        const qint64 id = value.toLongLong(&ok, 10);
        if (ok)
            lastEventId_ = id;
    }
}

} // namespace orv
