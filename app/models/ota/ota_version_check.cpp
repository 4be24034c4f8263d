/*
 * Decides whether a published firmware release fits this camera and application and is newer than
 * the running firmware. evaluate applies its gates in order: first product, hardware revision and
 * slot, then the release's minimum app version, and only then the running version. The first gate
 * that fails yields blocked. Version texts go through _parse to three whole numbers, and
 * compareSemver orders them.
 */
#include "ota_version_check.h"

#include <QStringList>

namespace orv {

namespace {

// Decimal digits with blanks around them, within the 64-bit range.
std::optional<qint64> wholeNumber(const QString& part) {
    const QString digits = part.trimmed();
    if (digits.isEmpty())
        return std::nullopt;
    // Only ASCII digits pass, so a sign or a text such as "3a" is refused.
    for (const QChar c : digits)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    bool ok = false;
    // A run too large for 64 bits leaves ok false and yields nullopt.
    const qint64 value = digits.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

QString rejected(const char* what, const QString& latest, const char* expected) {
    return QString::fromUtf8(what) + QStringLiteral("が一致しません（latest=") + latest +
           QStringLiteral(" / 期待=") + QString::fromUtf8(expected) + QStringLiteral("）");
}

} // namespace

QString toString(OtaUpdateStatus status) {
    switch (status) {
    case OtaUpdateStatus::available:
        return QStringLiteral("OtaUpdateStatus.available");
    case OtaUpdateStatus::upToDate:
        return QStringLiteral("OtaUpdateStatus.upToDate");
    case OtaUpdateStatus::blocked:
        return QStringLiteral("OtaUpdateStatus.blocked");
    // Falls through to the final return, which also serves any value outside the four named ones.
    case OtaUpdateStatus::unknownRunning:
        break;
    }
    return QStringLiteral("OtaUpdateStatus.unknownRunning");
}

OtaUpdateDecision OtaUpdateDecision::available(const LatestFirmware& release) {
    return {OtaUpdateStatus::available, QStringLiteral("新しいファームウェア v") + release.version +
                                            QStringLiteral(" が利用可能です。")};
}

OtaUpdateDecision OtaUpdateDecision::upToDate(const QString& running) {
    return {OtaUpdateStatus::upToDate,
            QStringLiteral("最新の状態です（v") + running + QStringLiteral("）。")};
}

OtaUpdateDecision OtaUpdateDecision::unknownRunning(const LatestFirmware& release) {
    return {OtaUpdateStatus::unknownRunning,
            QStringLiteral("Cam に接続すると、動作中バージョンと比較できます（最新: v") +
                release.version + QStringLiteral("）。")};
}

OtaUpdateDecision OtaUpdateDecision::blocked(const QString& message) {
    return {OtaUpdateStatus::blocked, message};
}

OtaUpdateDecision OtaVersionCheck::evaluate(const LatestFirmware& release,
                                            const QString& running) const {
    // An empty product, hwRev or slot is not checked, so a release that omits a field passes that
    // gate.
    if (!release.product.isEmpty() && release.product != QLatin1String(expectedProduct))
        return OtaUpdateDecision::blocked(rejected("製品", release.product, expectedProduct));
    if (!release.hwRev.isEmpty() && release.hwRev != QLatin1String(expectedHwRev))
        return OtaUpdateDecision::blocked(rejected("HW リビジョン", release.hwRev, expectedHwRev));
    if (!release.slot.isEmpty() && release.slot != QLatin1String(expectedSlot))
        return OtaUpdateDecision::blocked(rejected("スロット", release.slot, expectedSlot));
    if (release.minAppVersion && !release.minAppVersion->isEmpty()) {
        // A minimum that does not parse leaves order empty and blocks nothing. A minimum of 2.6.0
        // against 2.5.20 gives -1 and blocks.
        const auto order = compareSemver(QString::fromLatin1(appVersion), *release.minAppVersion);
        if (order && *order < 0)
            return OtaUpdateDecision::blocked(
                QStringLiteral("この FW には App ") + *release.minAppVersion +
                QStringLiteral(" 以上が必要です（現在 ") + QString::fromLatin1(appVersion) +
                QStringLiteral("）。App を更新してください。"));
    }
    if (running.isEmpty())
        return OtaUpdateDecision::unknownRunning(release);
    // Parts compare as numbers: release 1.10.0 against running 1.9.3 gives 1, since 10 > 9.
    const auto order = compareSemver(release.version, running);
    if (!order)
        return OtaUpdateDecision::blocked(
            QStringLiteral("バージョン文字列を比較できません（latest=") + release.version +
            QStringLiteral(" / running=") + running + QStringLiteral("）"));
    if (*order > 0)
        return OtaUpdateDecision::available(release);
    // A running version equal to or newer than the release counts as up to date.
    return OtaUpdateDecision::upToDate(running);
}

std::optional<int> OtaVersionCheck::compareSemver(const QString& a, const QString& b) {
    const auto left = _parse(a);
    const auto right = _parse(b);
    if (!left || !right)
        return std::nullopt;
    for (int i = 0; i < 3; ++i) {
        if ((*left)[i] < (*right)[i])
            return -1;
        if ((*left)[i] > (*right)[i])
            return 1;
    }
    return 0;
}

std::optional<std::array<qint64, 3>> OtaVersionCheck::_parse(const QString& text) {
    // Example: " v1.2.3-rc1+b7 " loses its blanks and the leading v, then everything from '-' on,
    // leaving 1.2.3. A prerelease therefore compares equal to its release.
    QString rest = text.trimmed();
    if (rest.startsWith(QLatin1Char('v')) || rest.startsWith(QLatin1Char('V')))
        rest.remove(0, 1);
    rest = rest.left(rest.indexOf(QLatin1Char('-')) < 0 ? rest.size()
                                                        : rest.indexOf(QLatin1Char('-')));
    rest = rest.left(rest.indexOf(QLatin1Char('+')) < 0 ? rest.size()
                                                        : rest.indexOf(QLatin1Char('+')));
    // Parts past the third are ignored and missing ones stay 0, so "2" reads as 2.0.0. An empty
    // text splits into one empty part and fails.
    const QStringList parts = rest.split(QLatin1Char('.'));
    std::array<qint64, 3> numbers{0, 0, 0};
    for (int i = 0; i < 3 && i < parts.size(); ++i) {
        const auto number = wholeNumber(parts[i]);
        if (!number)
            return std::nullopt;
        numbers[i] = *number;
    }
    return numbers;
}

} // namespace orv
