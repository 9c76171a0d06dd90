#pragma once

#include <QString>

namespace clipwerk::app {

// Writes PNGs of the main window on each of its thirteen panels and of the About box into
// folder, named after the language the texts are in ("en" or "ja"). Returns the number of
// pictures that could not be written.
int WriteScreenshots(const QString& folder);

} // namespace clipwerk::app
