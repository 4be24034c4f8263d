/*
 * Names the calling thread through pthread_setname_np; its result is ignored.
 */
#include "thread_name.h"

#include <pthread.h>

namespace orv {

void nameThisThread(const char* name) {
    pthread_setname_np(pthread_self(), name);
}

} // namespace orv
