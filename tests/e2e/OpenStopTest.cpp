// Stop while a damaged input is being opened: a file whose sizes claim nearly 4 GiB and
// whose end is 24 MB of zeros (a preallocated download that stopped) is read to its end
// before the work starts; Stop pressed then ends the run there, without a box and without
// an output, and the same files join to the end when nobody presses Stop.
#include "E2eSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <fstream>

using namespace e2e;

namespace {

struct CStopRow {
    const char* name;
    int panel;
    const char* fixture;
    const char* output;
};

const std::vector<CStopRow>& Rows()
{
    static const std::vector<CStopRow> rows = {
        {"AVI link", 2, "avi/mpeg4_only.avi", "a_link.avi"},
        {"WAV link", 4, "wav/pcm16.wav", "a_link.wav"},
    };
    return rows;
}

// The fixture under name, its RIFF size set to 0xFFFFFFF0, followed by written zeros.
fs::path Unfinished(const std::string& fixture, const fs::path& dir, const std::string& name)
{
    const fs::path path = Copy(fixture, dir, name);
    const int fd = open(path.c_str(), O_WRONLY);
    const unsigned char huge[4] = {0xF0, 0xFF, 0xFF, 0xFF};
    bool ok = fd >= 0 && pwrite(fd, huge, 4, 4) == 4;
    const std::vector<char> zeros(1 << 20, 0);
    off_t at = static_cast<off_t>(fs::file_size(path));
    for (int i = 0; ok && i < 24; ++i, at += static_cast<off_t>(zeros.size())) {
        ok = pwrite(fd, zeros.data(), zeros.size(), at) == static_cast<ssize_t>(zeros.size());
    }
    if (fd >= 0) {
        close(fd);
    }
    return ok ? path : fs::path();
}

} // namespace

class OpenStopTest : public QObject {
    Q_OBJECT
private slots:
    void cleanupTestCase() { RemoveScratch(); }

    void StopWhileAnInputIsOpenedEndsTheRunWithoutOutput_data() { AddRowColumn(Rows()); }
    void StopWhileAnInputIsOpenedEndsTheRunWithoutOutput()
    {
        QFETCH(int, row);
        const CStopRow& r = Rows()[row];
        const fs::path dir = Scratch("e2e_openstop_" + Tag(r.name).toStdString());
        const std::string ext = fs::path(r.fixture).extension().string();
        const fs::path first = Copy(r.fixture, dir, "a" + ext);
        const fs::path damaged = Unfinished(r.fixture, dir, "b" + ext);
        QVERIFY(!damaged.empty());
        CBoxCloser boxes;
        CWindow w;
        CBaseOpe* panel = w.Choose(r.panel);
        w.Drop({first, damaged});
        panel->SetTickSource(&FastTick);
        // The first moment the run lets the window work is inside the opening of the
        // damaged file: no frame has been copied yet.
        QTimer::singleShot(0, panel, [&] { Click(panel, 1064); });
        Click(panel, 1063);
        QVERIFY(Done(panel));
        QVERIFY(boxes.boxes.empty());
        QVERIFY(Status(panel) != QStringLiteral("100 %"));
        QVERIFY(!fs::exists(dir / r.output));
        // Without Stop the damaged file opens and the join runs to its end.
        Click(panel, 1063);
        QTRY_VERIFY_WITH_TIMEOUT(Done(panel), 20000);
        QCOMPARE(Status(panel), QStringLiteral("100 %"));
        QVERIFY(boxes.boxes.empty());
        QVERIFY(fs::exists(dir / r.output));
    }
};

QTEST_MAIN(OpenStopTest)
#include "OpenStopTest.moc"
