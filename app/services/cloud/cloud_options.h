#pragma once

#include <QString>

namespace orv {

// The cloud SDK's app options: settings of the deployment, naming the cloud project, and the
// base addresses of the identity service (sign-in and token) and of the project's functions.
struct CloudOptions {
    QString apiKey;
    QString appId;
    QString messagingSenderId;
    QString projectId;
    QString authDomain;
    QString storageBucket;
    QString measurementId;
    QString signInBase;
    QString tokenBase;
    QString functionsBase;
};

} // namespace orv
