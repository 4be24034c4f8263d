/*
 * Checks bundle file names and folder entries against the rules shared by the bundle check and the
 * firmware server.
 */
#include "bundle_file_rules.h"

#include <QRegularExpression>

namespace orv {

namespace {

bool isReservedDeviceName(const QString& name) {
    // Windows ignores the extension and blanks before it: "con.bin" and "NUL .txt" are devices.
    QString stem = name.left(name.indexOf(QLatin1Char('.')));
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    // Only one digit is allowed, so "COM10" is not reserved.
    static const QRegularExpression reserved(
        QStringLiteral("^(CON|PRN|AUX|NUL|COM[1-9]|LPT[1-9])$"),
        QRegularExpression::CaseInsensitiveOption);
    return reserved.match(stem).hasMatch();
}

} // namespace

bool isBundleFileName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1String("..")) &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QLatin1Char(':')) && !name.endsWith(QLatin1Char('.')) &&
           !name.endsWith(QLatin1Char(' ')) && !isReservedDeviceName(name);
}

bool isBundleFile(const QFileInfo& info) {
    // isFile follows links, so links are excluded separately.
    return info.isFile() && !info.isSymLink();
}

} // namespace orv
