#pragma once

#include "io/FileIo.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// File names reach the window as bytes (dropped URLs, the command line). Qt would decode
// them as UTF-8 and turn stray bytes into U+FFFD, naming another file; these keep every
// byte, in the program's lossless wide form (see FileIo.h), inside a QString.
namespace clipwerk::gui {

// The local file a file: URL names, byte for byte.
inline QString LocalPathOf(const QUrl& url)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    return QString::fromStdWString(io::Utf8ToWide(bytes.toStdString()));
}

// A path given on the command line, byte for byte.
inline QString LocalPathOfArgument(const char* argument)
{
    return QString::fromStdWString(io::Utf8ToWide(argument));
}

} // namespace clipwerk::gui
