#pragma once

#include <QFileInfo>
#include <QString>

namespace orv {

// What may be named and served from an update bundle folder. The bundle check and the firmware
// server use the same rules, so that an image that passes the check is one the camera can fetch.

// A plain name directly in the folder: not empty, no path separator, no stream (":"), no "..",
// nothing that Windows would read as another file (a trailing dot or space) or as a device
// ("CON", "PRN", "AUX", "NUL", "COM1"–"COM9", "LPT1"–"LPT9", with any extension, in any case).
bool isBundleFileName(const QString& name);

// A regular file of its own: a link, whatever it points to, is not served.
bool isBundleFile(const QFileInfo& info);

} // namespace orv
