/*
 * Makes peer-sent text fit to show: fromPeer escapes control and format characters and caps the
 * length, and withheld blanks out credentials.
 */
#include "cloud_text.h"

namespace orv::cloudtext {

QString fromPeer(const QString& text, int limit) {
    QString out;
    for (const QChar c : text) {
        // The cap is checked before each character, so text of exactly `limit` characters gets no
        // "…". An escape adds six characters at once.
        if (out.size() >= limit) {
            out += QStringLiteral("…");
            break;
        }
        if (c.category() == QChar::Other_Control || c.category() == QChar::Other_Format)
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString withheld(QString text, const QStringList& credentials) {
    for (const QString& credential : credentials)
        if (!credential.isEmpty())
            text.replace(credential, QStringLiteral("<withheld>"));
    return text;
}

} // namespace orv::cloudtext
