#pragma once

// Limits of the running program that the operating system lets it choose itself.
namespace clipwerk::win {

// Raises the soft limit of open files to the hard limit. A join keeps only a few inputs
// open at a time; this is the second guard, for anything that holds more (the window's
// libraries, a long list of file choosers' entries), against the usual soft limit of 1,024.
// Returns the soft limit in force afterwards (0 when it cannot be read).
unsigned long long RaiseOpenFileLimit();

} // namespace clipwerk::win
