#pragma once

#include "core/errors.h"

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

// The cloud SDK's app options: settings of the deployment, naming the cloud project.
struct CloudOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
    QString measurementId;
};

class CloudConfigError : public Error {
public:
    using Error::Error;
};

// Initialises the default cloud app; the cloud call of the update check needs it.
class CloudInitializer {
public:
    virtual ~CloudInitializer() = default;
    virtual QCoro::Task<> initializeDefault() = 0;
};

// The default cloud app, from the options file of the deployment (a JSON object with the keys
// "apiKey", "appId", "messagingSenderId", "projectId", "authDomain", "storageBucket",
// "measurementId"). No file, an unreadable one or a missing option fails the initialisation with
// CloudConfigError; the program then runs without the cloud.
class CloudApp final : public CloudInitializer {
public:
    explicit CloudApp(QString optionsPath);

    QCoro::Task<> initializeDefault() override;
    const std::optional<CloudOptions>& options() const { return options_; }

    static CloudOptions readOptions(const QString& path);

private:
    QString optionsPath_;
    std::optional<CloudOptions> options_;
};

} // namespace orv
