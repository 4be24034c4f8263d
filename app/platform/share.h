#pragma once

#include <QString>

namespace orv {

// Offers a saved file to the platform's share facility with a short text. Where the platform has
// none, the file (as a URL) and its picture go on the clipboard. Failures are ignored.
void shareFile(const QString& path, const QString& text);

} // namespace orv
