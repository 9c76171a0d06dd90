#pragma once

#include <QString>

// The program's own remembered choices (last format and operation, last folder of each
// file chooser), kept in the per-user settings store beside the platform's settings:
// key Software\<RegPos>\Clipwerk\<section>, in the same file as the codec settings.
namespace clipwerk::gui {

// False when the value is missing or not a number.
bool ReadSettingNumber(const QString& section, const QString& name, int& value);
void WriteSettingNumber(const QString& section, const QString& name, int value);
// Empty when missing.
QString ReadSettingText(const QString& section, const QString& name);
// A text holding a line break or another control character is not stored: the store is
// line-based, and such a value could not be read back as it was written.
void WriteSettingText(const QString& section, const QString& name, const QString& text);

} // namespace clipwerk::gui
