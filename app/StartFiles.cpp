#include "StartFiles.h"

#include "ops/MediaInfo.h"

#include <QFileInfo>

#include <algorithm>

namespace clipwerk::app {
namespace {

int FormatRowOfExtension(const QString& path)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext == QLatin1String("avi")) {
        return kRowAvi;
    }
    if (ext == QLatin1String("wav")) {
        return kRowWav;
    }
    if (ext == QLatin1String("wmv") || ext == QLatin1String("asf")) {
        return kRowWmv;
    }
    if (ext == QLatin1String("wma")) {
        return kRowWma;
    }
    if (ext == QLatin1String("flv")) {
        return kRowFlv;
    }
    if (ext == QLatin1String("mp4") || ext == QLatin1String("m4v") || ext == QLatin1String("m4a") ||
        ext == QLatin1String("mov")) {
        return kRowMp4;
    }
    return -1;
}

int WindowsMediaRowOf(const QString& path)
{
    // What the file holds decides: an ASF without video is sound, whatever its name says;
    // the name decides only for a file the reader cannot open.
    ops::CMediaInfo info;
    if (ops::ReadMediaInfo(path.toStdWString(), info) != 0) {
        return QFileInfo(path).suffix().toLower() == QLatin1String("wma") ? kRowWma : kRowWmv;
    }
    const bool video = std::any_of(info.streams.begin(), info.streams.end(),
                                   [](const ops::CStreamInfo& s) { return s.kind == 'v'; });
    return video ? kRowWmv : kRowWma;
}

} // namespace

int FormatRowOf(const QString& path)
{
    switch (ops::SniffContainer(path.toStdWString())) {
    case ops::Container::Avi: return kRowAvi;
    case ops::Container::Wav: return kRowWav;
    case ops::Container::Flv: return kRowFlv;
    case ops::Container::Asf: return WindowsMediaRowOf(path);
    case ops::Container::Mp4: return kRowMp4;
    case ops::Container::Unknown: break;
    }
    return FormatRowOfExtension(path);
}

CStartChoice ChooseStartPanel(const QStringList& files)
{
    if (files.isEmpty()) {
        return {};
    }
    const int format = FormatRowOf(files.front());
    if (format < 0) {
        return {};
    }
    // Rows of each format's operation list (see the main window's table).
    static constexpr int kSingle[6] = {0, 1, 0, 1, 0, 0};     // separation, or extraction
    static constexpr int kSeveral[6] = {2, 0, 2, 0, 1, 2};    // connection
    return {format, files.size() == 1 ? kSingle[format] : kSeveral[format]};
}

} // namespace clipwerk::app
