#pragma once

#include <QString>
#include <QStringList>

namespace clipwerk::app {

// Rows of the main window's format list.
enum FormatRow : int { kRowAvi = 0, kRowWav = 1, kRowWmv = 2, kRowWma = 3, kRowFlv = 4, kRowMp4 = 5 };

// Where files given at start go: a row of the format list and one of its operations;
// -1 for files of no kind the program knows.
struct CStartChoice {
    int format = -1;
    int operation = -1;
};

// The format row of a file: by its first bytes, as clipwerk-cli info tells them apart, and
// by its extension where the bytes name no container. A Windows Media file is WMA when it
// has no video stream (by its name only when it cannot be read); -1 for anything else.
int FormatRowOf(const QString& path);

// One file opens the separation of its format (the extraction for WAV and WMA, which have
// no separation); several files open the connection of the first file's format.
CStartChoice ChooseStartPanel(const QStringList& files);

} // namespace clipwerk::app
