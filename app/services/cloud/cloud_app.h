#pragma once

#include "cloud_auth.h"
#include "cloud_options.h"
#include "core/clock.h"
#include "core/errors.h"
#include "core/secure_store.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

namespace orv {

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

// The default cloud app, from the deployment's options: a JSON object with the keys "apiKey",
// "appId", "messagingSenderId", "projectId", "authDomain", "storageBucket", "measurementId",
// "signInBase", "tokenBase" and "functionsBase". The file named at run time (the lab's) wins over
// the options compiled into the module. No options, unreadable ones or a missing option fail the
// initialisation with CloudConfigError; the program then runs without the cloud.
class CloudApp final : public CloudInitializer {
public:
    CloudApp(Clock& clock, SecureStore& store, QString optionsPath,
             QByteArray compiledOptions = {});

    QCoro::Task<> initializeDefault() override;
    const std::optional<CloudOptions>& options() const { return options_; }
    // The authentication of the default app; none until the initialisation succeeded.
    CloudAuth* auth() const { return auth_.get(); }

    static CloudOptions readOptions(const QString& path);
    static CloudOptions parseOptions(const QByteArray& text);

private:
    Clock& clock_;
    SecureStore& store_;
    QString optionsPath_;
    QByteArray compiledOptions_;
    std::optional<CloudOptions> options_;
    std::unique_ptr<CloudAuth> auth_;
};

// The options compiled into the module from the file named by the build's ORV_CLOUD_OPTIONS_FILE;
// empty when the build named none.
QByteArray compiledCloudOptions();

} // namespace orv
