/*
 * Runs one simulated camera on a loopback address from command-line options: it parses the
 * options, refuses any address that is not loopback, starts the camera's HTTP side and attaches
 * the event and live stream simulators to it. Optional timers later send the camera away and bring
 * it back, or stall its live stream. An update service on its own port shares the device id and
 * firmware version, and its reboot writes the new version into the camera's status. A DNS-SD
 * responder, silenced while the camera is away, and an optional fake cloud with one published
 * firmware image complete the setup before the event loop runs.
 */
#include "cam_sim.h"
#include "cloud_sim.h"
#include "ota_sim.h"
#include "sim_dns_sd.h"
#include "sim_events.h"
#include "sim_live_stream.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QTextStream>
#include <QTimer>
#include <cstdio>

// The simulated camera as a program, for demos and manual runs on loopback.
int main(int argc, char* argv[]) {
    // QCoreApplication comes first: parser.process reads its arguments, and the timers and sockets
    // created below need its event loop, which starts only at the end.
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated ORV-Cam-QX on loopback"));
    parser.addHelpOption();
    QCommandLineOption addressOption(QStringLiteral("address"),
                                     QStringLiteral("Loopback address to listen on."),
                                     QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
    QCommandLineOption portOption(QStringLiteral("port"),
                                  QStringLiteral("HTTP port (0: a free one)."),
                                  QStringLiteral("port"), QStringLiteral("80"));
    QCommandLineOption macOption(QStringLiteral("mac"), QStringLiteral("MAC address."),
                                 QStringLiteral("mac"), QStringLiteral("AA:BB:CC:00:00:01"));
    QCommandLineOption idOption(QStringLiteral("device-id"), QStringLiteral("Device id."),
                                QStringLiteral("id"), QStringLiteral("ORVQX-0001"));
    QCommandLineOption ssidOption(QStringLiteral("ssid"),
                                  QStringLiteral("Wi-Fi SSID in the status and the configuration."),
                                  QStringLiteral("ssid"), QStringLiteral("halow-lab"));
    QCommandLineOption fwVersionOption(QStringLiteral("fw-version"),
                                       QStringLiteral("Firmware version the camera runs."),
                                       QStringLiteral("version"), QStringLiteral("1.4.2"));
    QCommandLineOption logOption(QStringLiteral("log-requests"),
                                 QStringLiteral("Print every request line as it comes."));
    QCommandLineOption fpsOption(QStringLiteral("fps"), QStringLiteral("Live stream frame rate."),
                                 QStringLiteral("fps"), QStringLiteral("15"));
    QCommandLineOption otaPortOption(QStringLiteral("ota-port"),
                                     QStringLiteral("Port of the update service (0: none)."),
                                     QStringLiteral("port"), QStringLiteral("8081"));
    // No default here, so unicast DNS-SD answering happens only when this option is set.
    QCommandLineOption dnsSdPortOption(
        QStringLiteral("dns-sd-port"),
        QStringLiteral("Answer DNS-SD queries on this UDP port of the camera's address."),
        QStringLiteral("port"));
    // Options without a value name are plain flags, read only with isSet.
    QCommandLineOption multicastOption(
        QStringLiteral("mdns-multicast"),
        QStringLiteral("Also answer on the multicast group 224.0.0.251:5353 of every interface."));
    QCommandLineOption sleepOption(QStringLiteral("sleep-mode"),
                                   QStringLiteral("Report the camera's sleep period as running."));
    QCommandLineOption logStreamOption(
        QStringLiteral("log-stream"),
        QStringLiteral("Print every live stream connection with its open and close times."));
    // --away-after has no default and switches the whole away sequence on; --away-for,
    // --back-address and --back-mac only matter when it is set.
    QCommandLineOption awayAfterOption(
        QStringLiteral("away-after"),
        QStringLiteral("Go away (refuse connections) this many seconds after the start."),
        QStringLiteral("seconds"));
    QCommandLineOption awayForOption(QStringLiteral("away-for"),
                                     QStringLiteral("Stay away this many seconds (default 60)."),
                                     QStringLiteral("seconds"), QStringLiteral("60"));
    QCommandLineOption backAddressOption(
        QStringLiteral("back-address"),
        QStringLiteral("Come back at this loopback address instead of the same one."),
        QStringLiteral("ip"));
    QCommandLineOption backMacOption(
        QStringLiteral("back-mac"),
        QStringLiteral("Report this MAC after coming back (e.g. the same one in lower case)."),
        QStringLiteral("mac"));
    QCommandLineOption stallAfterOption(
        QStringLiteral("stall-stream-after"),
        QStringLiteral("Stop sending live frames this many seconds after the start; everything "
                       "else keeps answering."),
        QStringLiteral("seconds"));
    // Defaults to 0, which is passed to failConfig unchanged.
    QCommandLineOption failConfigOption(
        QStringLiteral("fail-config"),
        QStringLiteral("Answer the first N reads of /config with HTTP 500."), QStringLiteral("n"),
        QStringLiteral("0"));
    QCommandLineOption failStreamsOption(
        QStringLiteral("fail-streams"),
        QStringLiteral("Fail every live stream and event stream request (a status code such as "
                       "404 or 502, or close) while status and config answer."),
        QStringLiteral("how"));
    QCommandLineOption cloudPortOption(
        QStringLiteral("cloud-port"),
        QStringLiteral("Also run the fake cloud (sign-in, function, firmware store) on this port."),
        QStringLiteral("port"));
    QCommandLineOption cloudOptionsOption(
        QStringLiteral("cloud-options"),
        QStringLiteral("Write the cloud options pointing at the fake cloud to this file "
                       "(for ORVCAM_CLOUD_CONFIG)."),
        QStringLiteral("file"));
    QCommandLineOption cloudReleaseOption(
        QStringLiteral("cloud-release"),
        QStringLiteral("Firmware version the fake cloud publishes."), QStringLiteral("version"),
        QStringLiteral("9.9.9"));
    QCommandLineOption otaStagedOption(
        QStringLiteral("ota-staged-ms"),
        QStringLiteral("How long an update stays staged before the camera reboots into it."),
        QStringLiteral("ms"), QStringLiteral("50"));
    QCommandLineOption otaRebootOption(
        QStringLiteral("ota-reboot-ms"),
        QStringLiteral("How long the update service is away while the camera reboots."),
        QStringLiteral("ms"), QStringLiteral("100"));
    // Each option read below must be registered here; parser.process then handles --help and
    // unknown options by exiting.
    parser.addOptions({addressOption,   portOption,         macOption,          idOption,
                       fpsOption,       dnsSdPortOption,    multicastOption,    logOption,
                       otaPortOption,   sleepOption,        logStreamOption,    awayAfterOption,
                       awayForOption,   backAddressOption,  backMacOption,      stallAfterOption,
                       cloudPortOption, cloudOptionsOption, cloudReleaseOption, failConfigOption,
                       otaStagedOption, otaRebootOption,    failStreamsOption,  ssidOption,
                       fwVersionOption});
    parser.process(app);

    // Text that is not an IP address gives a null QHostAddress, which is not loopback, so a name
    // such as localhost is refused below.
    const QHostAddress address(parser.value(addressOption));
    // When --back-address is absent, awayFor receives a null address.
    const QHostAddress backAddress = parser.isSet(backAddressOption)
                                         ? QHostAddress(parser.value(backAddressOption))
                                         : QHostAddress();
    // Exit code 2 marks a bad argument; 1 marks a port or file that could not be used.
    if (!address.isLoopback() || (parser.isSet(backAddressOption) && !backAddress.isLoopback())) {
        std::fprintf(stderr, "camsim: only loopback addresses are allowed\n");
        return 2;
    }
    orv::sim::CamSim camera;
    // toUInt returns 0 for text that is not a number, which the port option's help describes as
    // picking a free port.
    if (!camera.start(address, static_cast<quint16>(parser.value(portOption).toUInt()))) {
        std::fprintf(stderr, "camsim: cannot listen on %s:%s\n", qPrintable(address.toString()),
                     qPrintable(parser.value(portOption)));
        return 1;
    }
    camera.failConfig(parser.value(failConfigOption).toInt());
    // failStreams gets the raw text, for example 404, 502 or close, and a false return ends the
    // program with code 2.
    if (parser.isSet(failStreamsOption) &&
        !camera.failStreams(parser.value(failStreamsOption).toLatin1())) {
        std::fprintf(stderr, "camsim: --fail-streams takes a 4xx or 5xx status, or close\n");
        return 2;
    }
    // Both take the camera by reference and, as locals of main, live until app.exec returns.
    orv::sim::SimEvents events(camera);
    orv::sim::SimLiveStream live(camera);
    // A non-numeric --fps gives 0 from toInt and is passed on as it is.
    live.setFps(parser.value(fpsOption).toInt());
    camera.setMac(parser.value(macOption));
    camera.setDeviceId(parser.value(idOption));
    camera.setSsid(parser.value(ssidOption));
    camera.setFwVersion(parser.value(fwVersionOption));
    camera.setSleeping(parser.isSet(sleepOption));
    if (parser.isSet(logStreamOption)) {
        // The handler reads back the entry at the index the signal carries; numbers print 1-based,
        // so index 0 shows as stream #1.
        QObject::connect(&live, &orv::sim::SimLiveStream::connectionLogged, &live,
                         [&live](int index) {
                             const orv::sim::SimStreamConnection& c = live.connectionLog()[index];
                             QTextStream out(stdout);
                             out << "camsim: stream #" << index + 1 << ' ' << c.res;
                             // closedAtMs is optional: once set, the line reports the close time,
                             // who closed it and when it opened; otherwise only the opening time.
                             if (c.closedAtMs)
                                 out << " closed at " << *c.closedAtMs << " (" << c.closedBy
                                     << "), open since " << c.openedAtMs;
                             else
                                 out << " opened at " << c.openedAtMs;
                             out << Qt::endl;
                         });
    }
    if (parser.isSet(awayAfterOption)) {
        // Seconds become milliseconds here: the default --away-for of 60 gives 60000 ms.
        const int awayMs = parser.value(awayForOption).toInt() * 1000;
        // An unset --back-mac gives an empty string, passed to awayFor together with backAddress.
        const QString backMac = parser.value(backMacOption);
        // The delay counts from here, just before the event loop starts, so --away-after 5 sends
        // the camera away about five seconds after launch; with the camera as context, the timer
        // is dropped if the camera goes first.
        QTimer::singleShot(parser.value(awayAfterOption).toInt() * 1000, &camera,
                           [&camera, awayMs, backAddress, backMac] {
                               QTextStream(stdout) << "camsim: going away" << Qt::endl;
                               camera.awayFor(awayMs, backAddress, backMac);
                           });
        // Host and port are read again on return, because --back-address can move the camera to
        // another loopback address.
        QObject::connect(&camera, &orv::sim::CamSim::cameBack, &camera, [&camera] {
            QTextStream(stdout) << "camsim: back at http://" << camera.host() << ':'
                                << camera.port() << "/status" << Qt::endl;
        });
    }
    // Only the live stream object is told to stall; the camera itself keeps serving.
    if (parser.isSet(stallAfterOption))
        QTimer::singleShot(parser.value(stallAfterOption).toInt() * 1000, &live,
                           [&live] { live.stall(); });
    // The update service keeps its own device id and firmware version, so they are copied here
    // from the same options the camera got.
    orv::sim::OtaSim update;
    update.deviceId = parser.value(idOption);
    update.fwVersion = parser.value(fwVersionOption);
    // Non-numeric values give 0 from toInt, which makes the staged and reboot pauses zero-length.
    update.stagedMs = parser.value(otaStagedOption).toInt();
    update.rebootMs = parser.value(otaRebootOption).toInt();
    // One device: its status reports the firmware the update service rebooted into.
    QObject::connect(&update, &orv::sim::OtaSim::rebooted, &camera, [&camera, &update] {
        // status() is written through, so the camera's next /status answer carries the version the
        // update service rebooted into.
        camera.status()["fw_version"] = update.fwVersion.toStdString();
        QTextStream(stdout) << "camsim: rebooted into " << update.fwVersion << Qt::endl;
    });
    // The port defaults to 8081; an explicit 0 leaves the update service configured but not
    // listening, on the same address as the camera otherwise.
    if (const auto otaPort = static_cast<quint16>(parser.value(otaPortOption).toUInt());
        otaPort != 0 && !update.start(address, otaPort)) {
        std::fprintf(stderr, "camsim: cannot listen on %s:%u\n", qPrintable(address.toString()),
                     unsigned(otaPort));
        return 1;
    }
    if (parser.isSet(logOption)) {
        // At each request the last entry of requestLines() is printed as the line just received.
        QObject::connect(&camera, &orv::sim::CamSim::requestReceived, &camera, [&camera] {
            QTextStream(stdout) << "camsim: " << camera.requestLines().constLast() << Qt::endl;
        });
    }
    orv::sim::SimDnsSd dnsSd;
    // The service record is built from the camera and the device id once here, then rebuilt in the
    // cameBack handler below.
    dnsSd.addService(orv::sim::dnsServiceOf(camera, parser.value(idOption)));
    // A camera that is away does not announce itself; back, it announces where it is now.
    QObject::connect(&camera, &orv::sim::CamSim::wentAway, &dnsSd,
                     [&dnsSd] { dnsSd.setSilent(true); });
    QObject::connect(&camera, &orv::sim::CamSim::cameBack, &dnsSd,
                     [&dnsSd, &camera, id = parser.value(idOption)] {
                         // Clearing first keeps a single record, so a camera that comes back at
                         // another address is not announced at both.
                         dnsSd.clearServices();
                         dnsSd.addService(orv::sim::dnsServiceOf(camera, id));
                         dnsSd.setSilent(false);
                     });
    // Without --dns-sd-port the responder is built but not started on unicast; --mdns-multicast is
    // handled independently below.
    if (parser.isSet(dnsSdPortOption) &&
        !dnsSd.start(address, static_cast<quint16>(parser.value(dnsSdPortOption).toUInt()))) {
        std::fprintf(stderr, "camsim: cannot answer DNS-SD on port %s\n",
                     qPrintable(parser.value(dnsSdPortOption)));
        return 1;
    }
    if (parser.isSet(multicastOption) && !dnsSd.startMulticast()) {
        std::fprintf(stderr, "camsim: cannot join the multicast group\n");
        return 1;
    }
    // The fake cloud object always exists but only listens, on the camera's address, when
    // --cloud-port is given.
    orv::sim::CloudSim cloud;
    if (parser.isSet(cloudPortOption)) {
        if (!cloud.start(address, static_cast<quint16>(parser.value(cloudPortOption).toUInt()))) {
            std::fprintf(stderr, "camsim: cannot run the fake cloud on port %s\n",
                         qPrintable(parser.value(cloudPortOption)));
            return 1;
        }
        const QString version = parser.value(cloudReleaseOption);
        // With the default release 9.9.9 the stored file is fw/9.9.9/orv_ns.bin.
        const QString file = QStringLiteral("fw/%1/orv_ns.bin").arg(version);
        // A 64 KiB image, 65536 bytes, filled from each byte's index, so the bytes and their
        // digest are identical on every run.
        QByteArray image(64 * 1024, '\0');
        for (qsizetype i = 0; i < image.size(); ++i)
            image[i] = char(i * 31);
        cloud.putBlob(file, image);
        // latest.json holds what releaseFor builds from the version, the file name and the image
        // bytes themselves.
        cloud.putJson(QStringLiteral("latest.json"), cloud.releaseFor(version, file, image));
        if (parser.isSet(cloudOptionsOption)) {
            QFile options(parser.value(cloudOptionsOption));
            // QFile::write returns -1 on failure; a failed open or write ends the program with
            // code 1, and --cloud-options is only honoured together with --cloud-port.
            if (!options.open(QIODevice::WriteOnly) || options.write(cloud.optionsJson()) < 0) {
                std::fprintf(stderr, "camsim: cannot write the cloud options\n");
                return 1;
            }
        }
        QTextStream(stdout) << "camsim: fake cloud at " << cloud.baseUrl() << Qt::endl;
    }
    // Printed only after every requested listener has started.
    QTextStream(stdout) << "camsim: camera at http://" << camera.host() << ':' << camera.port()
                        << "/status" << Qt::endl;
    // The lambdas above capture camera, live, update and dnsSd by reference; that holds because
    // these locals outlive app.exec, which returns only when the event loop quits.
    return app.exec();
}
