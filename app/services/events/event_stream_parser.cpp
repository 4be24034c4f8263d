#include "event_stream_parser.h"

namespace orv {

QList<StreamEvent> EventStreamParser::feed(const QByteArray& chunk) {
    QList<StreamEvent> out;
    const QString text = decoder_.decode(chunk);
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\n' && afterCr_) {
            // The "\n" of a "\r\n" whose "\r" ended the previous line.
            afterCr_ = false;
            start = i + 1;
            continue;
        }
        afterCr_ = false;
        if (c != u'\n' && c != u'\r')
            continue;
        if (pending_.size() + (i - start) > maxLineLength)
            throw FormatError(QStringLiteral("event stream line too long"));
        pending_.append(QStringView(text).mid(start, i - start));
        const QString complete = std::exchange(pending_, QString());
        line(complete, out);
        afterCr_ = c == u'\r';
        start = i + 1;
    }
    if (pending_.size() + (text.size() - start) > maxLineLength)
        throw FormatError(QStringLiteral("event stream line too long"));
    pending_.append(QStringView(text).mid(start));
    return out;
}

void EventStreamParser::line(const QString& text, QList<StreamEvent>& out) {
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
    if (colon < 0) {
        field(text, QString());
        return;
    }
    QString value = text.mid(colon + 1);
    if (value.startsWith(u' '))
        value.remove(0, 1);
    field(text.left(colon), value);
}

void EventStreamParser::field(const QString& name, const QString& value) {
    if (name == QLatin1String("event")) {
        event_ = value;
    } else if (name == QLatin1String("data")) {
        const qsizetype grown = data_.size() + (data_.isEmpty() ? 0 : 1) + value.size();
        if (grown > maxDataLength)
            throw FormatError(QStringLiteral("event stream event too large"));
        if (!data_.isEmpty())
            data_.append(u'\n');
        data_.append(value);
    } else if (name == QLatin1String("id")) {
        bool ok = false;
        const qint64 id = value.toLongLong(&ok, 10);
        if (ok)
            lastEventId_ = id;
    }
}

} // namespace orv
