/*
 * Reports the store as always reachable, without asking the system.
 */
#include "secret_store_reach.h"

namespace orv {

QCoro::Task<bool> platformSecretStoreReachable() {
    co_return true;
}

} // namespace orv
