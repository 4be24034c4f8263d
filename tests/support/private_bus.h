#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace orv::test {

// A session bus of the test's own, with no services to start: whatever desktop services the
// machine has installed (portal, screen saver, keyring) stay out of it.
class PrivateBus {
public:
    PrivateBus() = default;
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    ~PrivateBus() { stop(); }

    // Starts the bus daemon and returns its address; empty, with the reason in `why`, when it
    // cannot be started.
    QString start(QString* why) {
        if (!dir_.isValid())
            return fail(why, QStringLiteral("no temporary folder"));
        QFile config(dir_.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return fail(why, QStringLiteral("cannot write the bus configuration"));
        config.write(
            QStringLiteral(
                "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                "<auth>EXTERNAL</auth><policy context=\"default\">"
                "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                "<allow own=\"*\"/></policy></busconfig>")
                .arg(dir_.path())
                .toUtf8());
        config.close();
        daemon_.start(QStringLiteral("dbus-daemon"),
                      {QStringLiteral("--config-file=") + config.fileName(),
                       QStringLiteral("--nofork"), QStringLiteral("--print-address")});
        if (!daemon_.waitForStarted(5000))
            return fail(why, QStringLiteral("dbus-daemon is not installed"));
        if (!daemon_.waitForReadyRead(5000))
            return fail(why, QStringLiteral("dbus-daemon printed no address"));
        const QString address = QString::fromUtf8(daemon_.readLine().trimmed());
        if (!address.startsWith(QStringLiteral("unix:")))
            return fail(why, QStringLiteral("dbus-daemon printed no unix address"));
        return address;
    }

    void stop() {
        if (daemon_.state() == QProcess::NotRunning)
            return;
        daemon_.terminate();
        daemon_.waitForFinished(5000);
    }

private:
    static QString fail(QString* why, const QString& reason) {
        *why = reason;
        return QString();
    }

    QTemporaryDir dir_;
    QProcess daemon_;
};

} // namespace orv::test
