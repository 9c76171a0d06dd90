#pragma once

#include <QString>

namespace clipwerk::app {

// Writes PNGs of the main window on each of its thirteen panels and of the About box into
// folder, named after the language the texts are in ("en" or "ja"). The panels show example
// inputs: copies of media files from samples (a folder laid out as avi/, wav/, wmv/, flv/)
// made in folder/media. Returns the number of pictures that could not be written.
int WriteScreenshots(const QString& folder, const QString& samples = QString());

} // namespace clipwerk::app
