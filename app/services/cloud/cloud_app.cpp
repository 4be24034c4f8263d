#include "cloud_app.h"

#include "core/json.h"

#include <QFile>

namespace orv {

CloudApp::CloudApp(QString optionsPath) : optionsPath_(std::move(optionsPath)) {}

CloudOptions CloudApp::readOptions(const QString& path) {
    if (path.isEmpty())
        throw CloudConfigError(QStringLiteral("no cloud options are configured"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw CloudConfigError(QStringLiteral("the cloud options cannot be read"));
    Json object;
    try {
        object = json::parse(file.readAll());
    } catch (const FormatError&) {
        throw CloudConfigError(QStringLiteral("the cloud options are not a JSON object"));
    }
    if (!object.is_object())
        throw CloudConfigError(QStringLiteral("the cloud options are not a JSON object"));
    auto option = [&object](const char* key) {
        const auto it = object.find(key);
        if (it == object.end() || !it->is_string() || it->get<std::string>().empty())
            throw CloudConfigError(
                QStringLiteral("the cloud option %1 is missing").arg(QString::fromLatin1(key)));
        return QString::fromStdString(it->get<std::string>());
    };
    return CloudOptions{option("apiKey"),       option("appId"),      option("messagingSenderId"),
                        option("projectId"),    option("authDomain"), option("storageBucket"),
                        option("measurementId")};
}

QCoro::Task<> CloudApp::initializeDefault() {
    options_ = readOptions(optionsPath_);
    co_return;
}

} // namespace orv
