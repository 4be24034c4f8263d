/*
 * Passes the UTF-8 name to SetThreadDescription as UTF-16; result ignored.
 */
#include "thread_name.h"

#include <QString>
#include <windows.h>

namespace orv {

void nameThisThread(const char* name) {
    SetThreadDescription(GetCurrentThread(), QString::fromUtf8(name).toStdWString().c_str());
}

} // namespace orv
