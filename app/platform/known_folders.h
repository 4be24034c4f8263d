#pragma once

#include <QString>
#include <optional>

namespace orv {

// The user's Downloads folder as the system reports it; none when it reports none.
std::optional<QString> downloadsFolder();

// Asks the system's file manager to show `folder`; throws an Error when the system refuses.
void openFolder(const QString& folder);

} // namespace orv
