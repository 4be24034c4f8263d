/*
 * Tests OtaPairingService: HKDF-SHA256 key derivation, signed bearer tokens, the JSON form of
 * PairedDevice, and saving and loading that record through a MemorySecureStore. Expected keys and
 * tokens are fixed values from an outside computation. The random source and the clock are
 * controlled, so tokens are reproducible. Store failures and malformed stored text are injected,
 * and the captured log is checked for the failure line and for the absence of any key material.
 */
#include "core/errors.h"
#include "core/log.h"
#include "core/secure_store.h"
#include "services/ota/hkdf.h"
#include "services/ota/ota_pairing_service.h"
#include "test_main.h"

#include <QMessageAuthenticationCode>
#include <QtEndian>

using namespace orv;

namespace {

// Returns count bytes from, from+1, and so on; so range(0, 32) is bytes 0 to 31 and range(32, 32)
// is bytes 32 to 63.
QByteArray range(int from, int count) {
    QByteArray bytes;
    for (int i = 0; i < count; ++i)
        bytes.append(static_cast<char>(from + i));
    return bytes;
}

// Hands out 0xa0, 0xa1, ... so that a token's random field is known.
OtaPairingService::RandomByte counting(quint8 start) {
    // next is a mutable copy inside the lambda, so each generator counts on its own:
    // counting(0xa0) yields 0xa0, 0xa1, ... and a second call to buildBearerToken continues from
    // 0xb0.
    return [next = start]() mutable { return next++; };
}

} // namespace

class TestOtaPairing : public QObject {
    Q_OBJECT

    test::FakeClock clock;

private slots:
    // Two standard HKDF-SHA256 vectors, with the full 42-byte output. Case 3 has empty salt and
    // info.
    void hkdfRfc5869_data() {
        QTest::addColumn<QByteArray>("ikm");
        QTest::addColumn<QByteArray>("salt");
        QTest::addColumn<QByteArray>("info");
        QTest::addColumn<QByteArray>("okm");
        QTest::newRow("case 1") << QByteArray(22, '\x0b')
                                << QByteArray::fromHex("000102030405060708090a0b0c")
                                << QByteArray::fromHex("f0f1f2f3f4f5f6f7f8f9")
                                << QByteArray::fromHex("3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1"
                                                       "a5a4c5db02d56ecc4c5bf34007208d5b887185865");
        QTest::newRow("case 3") << QByteArray(22, '\x0b') << QByteArray() << QByteArray()
                                << QByteArray::fromHex("8da4e775a563c18f715f802a063c5a31b8a11f5c5ee"
                                                       "1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
    }
    void hkdfRfc5869() {
        QFETCH(QByteArray, ikm);
        QFETCH(QByteArray, salt);
        QFETCH(QByteArray, info);
        QFETCH(QByteArray, okm);
        // Checks a 32-byte and a 42-byte output, so both a single HMAC block and a second, partial
        // block are covered.
        QCOMPARE(hkdfSha256(salt, ikm, info, 32).toHex(), okm.left(32).toHex());
        QCOMPARE(hkdfSha256(salt, ikm, info, 42).toHex(), okm.toHex());
    }

    // Expected keys computed apart from this code, with python3's hmac and hashlib:
    //   prk = hmac.new(b'\0'*32, client + device, sha256).digest()
    //   key = hmac.new(prk, b'ORVQX-OTA-PAIR-1' + b'\x01', sha256).digest()
    // with client = bytes(range(32)) and device = bytes(range(32, 64)).
    void deriveSharedKey() {
        const QByteArray client = range(0, 32);
        const QByteArray device = range(32, 32);
        QCOMPARE(OtaPairingService::deriveSharedKey(client, device).toHex(),
                 QByteArray("5f4af963d64130c162a6fcd678179801e965c9cbf062a4258ab9d103c6f8d070"));
        // Swapping the arguments gives a different key, so the order (client nonce first, then
        // device nonce) matters.
        QCOMPARE(OtaPairingService::deriveSharedKey(device, client).toHex(),
                 QByteArray("8daab23d6f92d3bba36495f2f6ea6d903baccb4472dd45d4191cc28d9dcf79d3"));
    }

    void bearerToken() {
        MemorySecureStore store;
        // Tokens carry this time as their first 8 bytes, so fixing it makes the expected token
        // exact.
        clock.setUnixSeconds(1'750'000'000);
        OtaPairingService service(store, clock, counting(0xa0));
        const QByteArray key = OtaPairingService::deriveSharedKey(range(0, 32), range(32, 32));
        // Same python3 session: base64url of pack('>Q', 1750000000) + bytes(range(0xa0, 0xb0))
        // + its HMAC under the key, "=" stripped.
        const QString token = service.buildBearerToken(key);
        QCOMPARE(token, QStringLiteral("AAAAAGhO4YCgoaKjpKWmp6ipqqusra6vYKuQZVzM43mJUGQSkkG0eIoAT_"
                                       "LUEso_W6HnujqrxIQ"));

        // The clock is unchanged but the random bytes advance. The token keeps its length of 75
        // and differs overall, but the first 10 characters still match: 10 base64 characters cover
        // 60 bits, all within the 8-byte timestamp.
        const QString again = service.buildBearerToken(key);
        QCOMPARE(again.size(), 75);
        QVERIFY(again != token);
        QCOMPARE(again.left(10), token.left(10));
        for (const QString& t : {token, again}) {
            for (QChar c : t)
                QVERIFY2(c.isLetterOrNumber() || c == u'-' || c == u'_', qPrintable(t));
            QVERIFY(!t.contains(u'='));
            // The layout is 8 bytes of big-endian seconds, 16 random bytes and a 32-byte
            // HMAC-SHA256 over those first 24 bytes, 56 bytes in all. That would be 76 base64
            // characters with one '=' pad, which is stripped, giving 75.
            const auto decoded = QByteArray::fromBase64Encoding(
                t.toLatin1(),
                QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
            QVERIFY(decoded);
            QCOMPARE(decoded.decoded.size(), 56);
            QCOMPARE(qFromBigEndian<quint64>(decoded.decoded.constData()), quint64(1'750'000'000));
            QCOMPARE(decoded.decoded.mid(24),
                     QMessageAuthenticationCode::hash(decoded.decoded.left(24), key,
                                                      QCryptographicHash::Sha256));
        }
        // The header is "Bearer " (7 characters) plus the 75-character token, 82 in all.
        QCOMPARE(service.authorizationHeader(key).size(), 7 + 75);
        QVERIFY(service.authorizationHeader(key).startsWith("Bearer "));
    }

    void pairedDeviceJson() {
        const PairedDevice device{QStringLiteral("ORVQX-0001"), QStringLiteral("192.168.1.20"),
                                  range(1, 32), 1'750'000'123};
        const QByteArray text = device.encode();
        const QByteArray expected = "{\"device_id\":\"ORVQX-0001\",\"dev_ip\":\"192.168.1.20\","
                                    "\"k\":\"" +
                                    range(1, 32).toBase64() + "\",\"paired_at\":1750000123}";
        QCOMPARE(text, expected);
        // Unlike the token, k uses standard base64 with padding kept: 32 bytes encode to 44
        // characters ending in "=".
        QCOMPARE(range(1, 32).toBase64().size(), 44);
        QVERIFY(range(1, 32).toBase64().endsWith("="));
        const PairedDevice back = PairedDevice::decode(text);
        QCOMPARE(back.deviceId, device.deviceId);
        QCOMPARE(back.devIp, device.devIp);
        QCOMPARE(back.k, device.k);
        QCOMPARE(back.pairedAt, device.pairedAt);
        QCOMPARE(back.encode(), text);

        // Missing fields decode as empty and a fractional paired_at is truncated, 1.9 to 1,
        // instead of failing.
        const PairedDevice sparse = PairedDevice::decode("{\"k\":\"\",\"paired_at\":1.9}");
        QVERIFY(sparse.deviceId.isEmpty());
        QVERIFY(sparse.devIp.isEmpty());
        QVERIFY(sparse.k.isEmpty());
        QCOMPARE(sparse.pairedAt, 1);

        // A non-numeric paired_at, a top-level array or k that is not base64 each throw
        // FormatError.
        QVERIFY_THROWS_EXCEPTION(FormatError, PairedDevice::decode("{\"paired_at\":\"x\"}"));
        QVERIFY_THROWS_EXCEPTION(FormatError, PairedDevice::decode("[\"k\"]"));
        QVERIFY_THROWS_EXCEPTION(FormatError, PairedDevice::decode("{\"k\":\"*not base64*\"}"));
    }

    void loadAbsentLogsNothing() {
        MemorySecureStore store;
        OtaPairingService service(store, clock);
        LogCapture log;
        // A record that was never saved yields an empty optional and logs nothing, unlike a stored
        // record that cannot be read.
        QVERIFY(!test::run(clock, service.load(QStringLiteral("ORVQX-0001"))));
        QVERIFY(log.lines().isEmpty());
    }

    void loadSavedRecord() {
        MemorySecureStore store;
        OtaPairingService service(store, clock);
        const PairedDevice device{QStringLiteral("ORVQX-0001"), QStringLiteral("127.0.0.5"),
                                  range(7, 32), 42};
        test::run(clock, service.save(device));
        // Records are stored under "ota_pair." followed by the device id; an empty id gives the
        // bare prefix.
        QCOMPARE(store.entries.keys(), QStringList{QStringLiteral("ota_pair.ORVQX-0001")});
        const auto loaded = test::run(clock, service.load(QStringLiteral("ORVQX-0001")));
        QVERIFY(loaded);
        QCOMPARE(loaded->k, device.k);
        QCOMPARE(OtaPairingService::_storageKey(QString()), QStringLiteral("ota_pair."));
    }

    void loadBadText_data() {
        QTest::addColumn<QString>("stored");
        const QString key = QString::fromLatin1(range(9, 32).toBase64());
        // Each row is stored text that load() must reject. Every row embeds the same key, so the
        // log can be checked for leaks.
        QTest::newRow("not json") << QStringLiteral("k=") + key;
        QTest::newRow("not an object") << QStringLiteral("[\"") + key + QStringLiteral("\"]");
        QTest::newRow("paired_at text")
            << QStringLiteral("{\"k\":\"%1\",\"paired_at\":\"soon\"}").arg(key);
        QTest::newRow("bad base64") << QStringLiteral("{\"k\":\"%1!\",\"paired_at\":1}").arg(key);
    }
    void loadBadText() {
        QFETCH(QString, stored);
        MemorySecureStore store;
        store.entries.insert(QStringLiteral("ota_pair.X"), stored);
        OtaPairingService service(store, clock);
        LogCapture log;
        QVERIFY(!test::run(clock, service.load(QStringLiteral("X"))));
        QCOMPARE(log.lines().size(), 1);
        QVERIFY(log.lines().first().startsWith("[OtaPairingService] load failed: "));
        // Neither the whole base64 key nor its first 12 characters may appear in the failure line.
        QVERIFY(!log.contains(QString::fromLatin1(range(9, 32).toBase64())));
        QVERIFY(!log.contains(QString::fromLatin1(range(9, 32).toBase64()).left(12)));
    }

    void storeFailures() {
        MemorySecureStore store;
        OtaPairingService service(store, clock);
        const PairedDevice device{QStringLiteral("D"), {}, range(3, 32), 1};
        LogCapture log;

        // The failure flags are set one after another and never cleared, so each later step runs
        // with all earlier failures also active. Each step checks that exactly one new line with
        // its own prefix was logged.
        store.failRead = true;
        QVERIFY(!test::run(clock, service.load(QStringLiteral("D"))));
        QCOMPARE(log.linesStartingWith("[OtaPairingService] load failed: ").size(), 1);

        store.failWrite = true;
        // A failed save throws as well as logging, whereas failed load and remove only log.
        QVERIFY_THROWS_EXCEPTION(Error, test::run(clock, service.save(device)));
        QCOMPARE(log.linesStartingWith("[OtaPairingService] save failed: ").size(), 1);

        store.failRemove = true;
        test::run(clock, service.remove(QStringLiteral("D")));
        QCOMPARE(log.linesStartingWith("[OtaPairingService] delete failed: ").size(), 1);
        QVERIFY(!log.contains(QString::fromLatin1(range(3, 32).toBase64())));
    }

    void removeLeavesOtherCameras() {
        MemorySecureStore store;
        OtaPairingService service(store, clock);
        test::run(clock, service.save({QStringLiteral("A"), {}, range(1, 32), 1}));
        test::run(clock, service.save({QStringLiteral("B"), {}, range(2, 32), 2}));
        test::run(clock, service.remove(QStringLiteral("A")));
        // Removing A deletes only its own entry and leaves B's record.
        QCOMPARE(store.entries.keys(), QStringList{QStringLiteral("ota_pair.B")});
    }
};

ORV_TEST_MAIN(TestOtaPairing)
#include "tst_ota_pairing.moc"
