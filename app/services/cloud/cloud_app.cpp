/*
 * Loads the deployment's cloud options and builds the identity-service authentication from them.
 * initializeDefault picks the source, and parseOptions checks that the text is a JSON object whose
 * ten keys each hold a non-empty string. A CloudAuth is built only after that succeeds, so auth()
 * stays null whenever initialisation threw.
 */
#include "cloud_app.h"

#include "core/json.h"

#include <QFile>

namespace orv {

CloudApp::CloudApp(Clock& clock, SecureStore& store, QString optionsPath,
                   QByteArray compiledOptions)
    : clock_(clock), store_(store), optionsPath_(std::move(optionsPath)),
      compiledOptions_(std::move(compiledOptions)) {}

CloudOptions CloudApp::readOptions(const QString& path) {
    if (path.isEmpty())
        throw CloudConfigError(QStringLiteral("no cloud options are configured"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CloudConfigError(QStringLiteral("the cloud options cannot be read"));
    return parseOptions(file.readAll());
}

CloudOptions CloudApp::parseOptions(const QByteArray& text) {
    Json object;
    try {
        // Malformed JSON and JSON that is not an object give the same message.
        object = json::parse(text);
    } catch (const FormatError&) {
        throw CloudConfigError(QStringLiteral("the cloud options are not a JSON object"));
    }
    if (!object.is_object())
        throw CloudConfigError(QStringLiteral("the cloud options are not a JSON object"));
    // The option's name only: its value may be a key.
    auto option = [&object](const char* key) {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
            throw CloudConfigError(
                QStringLiteral("the cloud option %1 is missing").arg(QString::fromLatin1(key)));
        return QString::fromStdString(it->get<std::string>());
    };
    return CloudOptions{option("apiKey"),        option("appId"),      option("messagingSenderId"),
                        option("projectId"),     option("authDomain"), option("storageBucket"),
                        option("measurementId"), option("signInBase"), option("tokenBase"),
                        option("functionsBase")};
}

QCoro::Task<> CloudApp::initializeDefault() {
    // A run-time path wins, and without one the compiled options are parsed. When both are empty,
    // readOptions gets the empty path and throws "no cloud options are configured". A throw leaves
    // options_ unset.
    options_ = !optionsPath_.isEmpty() || compiledOptions_.isEmpty()
                   ? readOptions(optionsPath_)
                   : parseOptions(compiledOptions_);
    auth_ = std::make_unique<CloudAuth>(clock_, store_, *options_);
    co_return;
}

} // namespace orv
