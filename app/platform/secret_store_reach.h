#pragma once

#include <qcoro/qcorotask.h>

namespace orv {

// Whether the platform's secret store is there to be asked at all; never fails. On Linux a Secret
// Service (or KWallet) on the session bus, running or one the bus can start; Windows' Credential
// Manager is always there.
QCoro::Task<bool> platformSecretStoreReachable();

} // namespace orv
