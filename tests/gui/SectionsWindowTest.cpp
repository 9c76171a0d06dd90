// Several sections and splits in the window: the preview's list of sections, the panels'
// "Split…" dialog, and what their runs write, judged against clipwerk-cli's outputs for the
// same list or split (packet hashes by ffmpeg).
#include "panels/AVICutterDlg.h"
#include "GuiTestSupport.h"
#include "dialogs/DialogBuilder.h"
#include "dialogs/PreviewWindow.h"
#include "dialogs/SectionListBox.h"
#include "dialogs/SplitDialog.h"
#include "ops/SectionFormats.h"
#include "panels/AVIExtract.h"
#include "panels/FLVCutterDlg.h"
#include "panels/FLVExtract.h"
#include "panels/MP4CutterDlg.h"
#include "panels/MP4Extract.h"
#include "panels/WAVExtract.h"
#include "panels/WMVCutterDlg.h"
#include "panels/WMVExtract.h"
#include "tests/conformance/Oracle.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <fstream>
#include <functional>
#include <memory>
#include <set>

using namespace clipwerk;
using namespace clipwerk::gui;
using namespace clipwerk::guitest;
using namespace clipwerk::panels;

namespace {

namespace fs = std::filesystem;

QString Q(const fs::path& p) { return QString::fromStdString(p.string()); }

fs::path CopyFixture(const std::string& fixture, const fs::path& dir, const std::string& name)
{
    fs::copy_file(testsupport::Fixture(fixture), dir / name, fs::copy_options::overwrite_existing);
    return dir / name;
}

std::set<std::string> Entries(const fs::path& dir)
{
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.insert(e.path().filename().string());
    }
    return names;
}

// A panel made and shown as the main window makes it; the recorder answers its boxes.
using PanelFactory = std::function<std::unique_ptr<CBaseOpe>()>;

template <class T>
PanelFactory Make()
{
    return [] {
        auto panel = std::make_unique<T>(nullptr);
        panel->CreatePanel(nullptr);
        return std::unique_ptr<CBaseOpe>(std::move(panel));
    };
}

QPushButton* SplitButton(const CBaseOpe& panel)
{
    for (auto* button : panel.findChildren<QPushButton*>()) {
        if (button->text().startsWith(QStringLiteral("Split")) || button->text().startsWith(QStringLiteral("分割"))) {
            return button;
        }
    }
    return nullptr;
}

bool Done(const CBaseOpe& panel) { return panel.IsIdle() && !panel.WorkerRunning(); }

// The next split dialog to open is answered: fill sets its fields, then OK.
void AnswerSplitDialog(std::function<void(CSplitDialog&)> fill)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, fill] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<CSplitDialog*>(w);
            if (dialog && dialog->isVisible()) {
                timer->stop();
                timer->deleteLater();
                fill(*dialog);
                dialog->accept();
                return;
            }
        }
    });
    timer->start();
}

void Choose(CSplitDialog& dialog, CSplitDialog::Mode mode, const QString& value)
{
    dialog.ModeButton(mode)->setChecked(true);
    switch (mode) {
    case CSplitDialog::Mode::Every: dialog.EveryField()->setText(value); break;
    case CSplitDialog::Mode::Size: dialog.SizeField()->setText(value); break;
    case CSplitDialog::Mode::Parts: dialog.PartsField()->setValue(value.toInt()); break;
    }
}

// Both outputs hold the same packets, stream kind by stream kind, and some.
void ComparePackets(const fs::path& window, const fs::path& cli)
{
    QVERIFY2(fs::exists(window), qPrintable(Q(window)));
    QVERIFY2(fs::exists(cli), qPrintable(Q(cli)));
    size_t packets = 0;
    for (char kind : {'v', 'a'}) {
        const auto hashes = conformance::HashesOf(window, kind);
        QCOMPARE(hashes, conformance::HashesOf(cli, kind));
        packets += hashes.size();
    }
    QVERIFY(packets > 0);
}

struct CListRow {
    const char* name;
    PanelFactory make;
    const char* format;
    std::string fixture;
    std::string input;                                  // its copy's name
    std::vector<std::pair<int64_t, int64_t>> sections;  // ms
    bool remove;
    bool each;
    std::vector<std::string> outputs;                   // what the window writes
    // Whether ffmpeg reads every stream with increasing times. Not so for MP4 sections joined
    // frame-exactly: each section's edit shows it from the asked frame, and ffmpeg gives the
    // samples before that (stored from the key frame on, never shown) earlier times.
    bool clean = true;
};

const std::vector<CListRow>& ListRows()
{
    static const std::vector<CListRow> rows = {
        {"FLV sections joined", Make<CFLVExtract>(), "flv", "flv/flv1_mp3.flv", "stream.flv",
         {{500, 1200}, {2100, 2900}}, false, false, {"stream_extr.flv"}},
        {"FLV all but the sections, joined", Make<CFLVExtract>(), "flv", "flv/flv1_mp3.flv", "stream.flv",
         {{500, 1200}, {2100, 2900}}, true, false, {"stream_extr.flv"}},
        {"AVI sections joined", Make<CAVIExtract>(), "avi", "avi/mpeg4_mp3.avi", "clip.avi",
         {{500, 1200}, {2100, 2900}}, false, false, {"clip_extr.avi"}},
        // The second section's cut starts at the key frame at 1.067 s, inside the first: one section.
        {"AVI sections sharing frames, joined", Make<CAVIExtract>(), "avi", "avi/mpeg4_mp3.avi", "clip.avi",
         {{1200, 1500}, {1700, 2000}}, false, false, {"clip_extr.avi"}},
        {"WMV all but the sections, joined", Make<CWMVExtract>(), "wmv", "wmv/wmv2_wmav2.wmv", "lecture.wmv",
         {{400, 1500}, {2000, 2800}}, true, false, {"lecture_extr.wmv"}},
        {"MP4 sections joined", Make<CMP4Extract>(), "mp4", "mp4/bframes.mp4", "holiday.mp4",
         {{300, 800}, {1200, 1600}}, false, false, {"holiday_extr.mp4"}, false},
        {"AVI sections one file each", Make<CAVIExtract>(), "avi", "avi/mpeg4_mp3.avi", "clip.avi",
         {{500, 1200}, {2100, 2900}}, false, true, {"clip_extr-001.avi", "clip_extr-002.avi"}},
        {"MP4 all but the sections, one file each", Make<CMP4Extract>(), "mp4", "mp4/bframes.mp4", "holiday.mp4",
         {{300, 800}, {1200, 1600}}, true, true,
         {"holiday_extr-001.mp4", "holiday_extr-002.mp4", "holiday_extr-003.mp4"}},
        {"WMV sections one file each", Make<CWMVExtract>(), "wmv", "wmv/wmv2_wmav2.wmv", "lecture.wmv",
         {{400, 1500}, {2000, 2800}}, false, true, {"lecture_extr-001.wmv", "lecture_extr-002.wmv"}},
        {"WAV sections one file each", Make<CWAVExtract>(), "wav", "wav/pcm16_stereo44.wav", "song.wav",
         {{100, 300}, {500, 700}}, false, true, {"song_extr-001.wav", "song_extr-002.wav"}},
    };
    return rows;
}

std::string RangeArgument(const std::pair<int64_t, int64_t>& s)
{
    const auto seconds = [](int64_t ms) { return std::to_string(ms / 1000) + "." + QString::number(ms % 1000).rightJustified(3, QLatin1Char('0')).toStdString(); };
    return seconds(s.first) + "-" + seconds(s.second);
}

// The list filled through the preview: each range typed as the fields' start and end, then
// "Add start – end"; the two choices clicked.
CPreviewWindow* ListSections(CBaseExtract& panel, const std::vector<std::pair<int64_t, int64_t>>& sections, bool remove,
                             bool each)
{
    panel.OpenPreview();
    CPreviewWindow* preview = panel.Preview();
    for (const auto& [from, to] : sections) {
        panel.SetTimeFieldsMs(false, from);
        panel.SetTimeFieldsMs(true, to);
        preview->SectionList()->AddButton()->click();
    }
    (remove ? preview->SectionList()->RemoveSectionsButton() : preview->SectionList()->KeepButton())->click();
    (each ? preview->SectionList()->EachButton() : preview->SectionList()->JoinedButton())->click();
    return preview;
}

struct CSplitRow {
    const char* name;
    PanelFactory make;
    const char* format;
    std::string fixture;
    std::string input;
    CSplitDialog::Mode mode;
    QString value;
    std::string cliOption;
    std::string partBase;   // the parts' names: partBase-001 + the input's extension
    size_t parts;
};

const std::vector<CSplitRow>& SplitRows()
{
    static const std::vector<CSplitRow> rows = {
        {"every second of an AVI separation", Make<CAVICutterDlg>(), "avi", "avi/mpeg4_mp3.avi", "clip.avi",
         CSplitDialog::Mode::Every, QStringLiteral("1"), "--every", "clip_cut", 4},
        // Key frames every second: each part under 97 % of 20 KiB, which a question tells first.
        {"size of an FLV extraction", Make<CFLVExtract>(), "flv", "flv/flv1_mp3.flv", "stream.flv",
         CSplitDialog::Mode::Size, QStringLiteral("20K"), "--size", "stream_extr", 3},
        {"two parts of a Windows Media separation", Make<CWMVCutterDlg>(), "wmv", "wmv/wmv2_wmav2.wmv", "lecture.wmv",
         CSplitDialog::Mode::Parts, QStringLiteral("2"), "--parts", "lecture_cut", 2},
        {"every 0:00:00.700 of an MP4 separation", Make<CMP4CutterDlg>(), "mp4", "mp4/bframes.mp4", "holiday.mp4",
         CSplitDialog::Mode::Every, QStringLiteral("0:00:00.700"), "--every", "holiday_cut", 2},
    };
    return rows;
}

std::string PartName(const std::string& base, size_t index, const std::string& ext)
{
    char number[16];
    std::snprintf(number, sizeof number, "-%03zu", index + 1);
    return base + number + ext;
}

} // namespace

class SectionsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init() { UseEnglish(); }
    void cleanupTestCase() { fs::remove_all(testsupport::TempDir("gui_sections")); }

    // Sections are the fields' range when added; a removed one leaves the list; the two
    // choices are the panel's, and its status line says what its run will write.
    void TheListTakesTheFieldsRangeAndTheChoicesOfTheRun()
    {
        CRecorder rec;
        CAVIExtract panel(nullptr);
        panel.CreatePanel(nullptr);
        // Without an input there is nothing to take sections of.
        QVERIFY(!panel.AddSectionFromFields());
        QVERIFY(panel.Sections().sections.empty());
        panel.OnDropFile(QString::fromStdString(testsupport::Fixture("avi/mjpeg_pcm.avi").string()));
        CPreviewWindow* preview = ListSections(panel, {{500, 1000}}, false, false);
        CSectionListBox* box = preview->SectionList();
        // The end the fields showed for the input stands for its real end.
        panel.SetTimeFieldsMs(false, 1500);
        panel.SetTimeFieldsMs(true, 2000);
        box->AddButton()->click();
        QCOMPARE(box->List()->count(), 2);
        QCOMPARE(box->List()->item(0)->text(), QString::fromWCharArray(L"1.  0:00:00.500 – 0:00:01.000"));
        QCOMPARE(box->List()->item(1)->text(), QString::fromWCharArray(L"2.  0:00:01.500 – the end"));
        QCOMPARE(panel.Sections().sections.at(1).toMs, int64_t{-1});
        // The chosen section's cut, by the format's plan (every frame of this file is a key frame).
        QCOMPARE(box->CutLine()->text(), QString::fromWCharArray(L"Cut 0:00:01.500 – 0:00:02.000 (starts at the key frame at 0:00:01.500)"));
        box->List()->setCurrentRow(0);
        QVERIFY2(box->CutLine()->text().startsWith(QString::fromWCharArray(L"Cut 0:00:00.500 – 0:00:01.0")),
                 qPrintable(box->CutLine()->text()));
        QCOMPARE(ControlText(panel.GetDlgItem(kIdStatus)),
                 QStringLiteral("2 sections listed in the preview (kept, joined into one file): Extra writes them"));

        box->RemoveButton()->click();
        QCOMPARE(box->List()->count(), 1);
        QCOMPARE(box->List()->item(0)->text(), QString::fromWCharArray(L"1.  0:00:01.500 – the end"));
        QCOMPARE(panel.SectionsForRun().at(0).origin, std::wstring(L"section 1"));

        box->RemoveSectionsButton()->click();
        box->EachButton()->click();
        QVERIFY(panel.Sections().remove && panel.Sections().each);
        QVERIFY(!box->KeepButton()->isChecked() && !box->JoinedButton()->isChecked());
        QCOMPARE(ControlText(panel.GetDlgItem(kIdStatus)),
                 QStringLiteral("1 section listed in the preview (all but them kept, one file each): Extra writes it"));

        // A reopened preview shows the panel's list; another input empties it.
        preview->close();
        QTRY_VERIFY(panel.Preview() == nullptr);
        panel.OpenPreview();
        QCOMPARE(panel.Preview()->SectionList()->List()->count(), 1);
        QVERIFY(panel.Preview()->SectionList()->EachButton()->isChecked());
        panel.OnDropFile(QString::fromStdString(testsupport::Fixture("avi/mpeg4_mp3.avi").string()));
        QCOMPARE(panel.Preview()->SectionList()->List()->count(), 0);
        QVERIFY(ControlText(panel.GetDlgItem(kIdStatus)).startsWith(QStringLiteral("Cut 0:00:00.000")));
        QVERIFY(rec.boxes.empty());
    }

    // Extra with sections listed writes what clipwerk-cli extract --range … writes for them,
    // joined or one file each, kept or removed; the fields' range is not written.
    void ARunWritesTheListedSectionsAsTheCommandLineDoes_data()
    {
        QTest::addColumn<int>("row");
        for (size_t i = 0; i < ListRows().size(); ++i) {
            QTest::newRow(ListRows()[i].name) << static_cast<int>(i);
        }
    }
    void ARunWritesTheListedSectionsAsTheCommandLineDoes()
    {
        QFETCH(int, row);
        const CListRow& r = ListRows()[row];
        const fs::path dir = testsupport::TempDir("gui_sections/list_" + std::to_string(row));
        const fs::path refs = testsupport::TempDir("gui_sections/list_ref_" + std::to_string(row));
        const fs::path input = CopyFixture(r.fixture, dir, r.input);
        CRecorder rec;
        std::unique_ptr<CBaseOpe> made = r.make();
        auto& panel = dynamic_cast<CBaseExtract&>(*made);
        panel.OnDropFile(Q(input));
        ListSections(panel, r.sections, r.remove, r.each);
        panel.Item<QPushButton>(kIdRun)->click();
        QTRY_VERIFY_WITH_TIMEOUT(Done(panel), 30000);
        QVERIFY2(rec.boxes.empty(), qPrintable(rec.boxes.empty() ? QString() : rec.boxes[0].text));
        QCOMPARE(ControlText(panel.GetDlgItem(kIdStatus)), QStringLiteral("100 %"));

        const std::string ext = input.extension().string();
        std::vector<std::string> args = {r.format, "extract", input.string()};
        for (const auto& section : r.sections) {
            args.insert(args.end(), {"--range", RangeArgument(section)});
        }
        if (r.remove) {
            args.push_back("--remove");
        }
        if (r.each) {
            args.push_back("--each");
        }
        args.insert(args.end(), {"-o", (refs / ("ref" + ext)).string(), "-q"});
        const auto cli = conformance::RunCli(args);
        QVERIFY2(cli.exitCode == 0, cli.err.c_str());

        std::set<std::string> expected{r.input};
        for (size_t k = 0; k < r.outputs.size(); ++k) {
            expected.insert(r.outputs[k]);
            const fs::path ref = r.each ? refs / PartName("ref", k, ext) : refs / ("ref" + ext);
            ComparePackets(dir / r.outputs[k], ref);
            if (r.clean) {
                QCOMPARE(QString::fromStdString(conformance::CleanOutputProblems(dir / r.outputs[k])), QString());
            }
        }
        QVERIFY(Entries(dir) == expected);
    }

    // Lists the run cannot write are refused in the panel's box before anything is written:
    // overlapping sections and one reaching past the end with 1360 and the section named,
    // and sections joined where the format has no joined run with the command line's 1364.
    void ABadListIsRefusedInABoxAndWritesNothing_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QList<int>>("sections");   // from, to, from, to, ... in ms
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("detail");
        QTest::newRow("overlapping") << 0 << "avi/mpeg4_mp3.avi" << QList<int>{500, 2000, 1500, 3000} << "1360"
                                     << "section 2: the section overlaps the one of section 1";
        QTest::newRow("beyond the end") << 0 << "avi/mpeg4_mp3.avi" << QList<int>{500, 1000, 2000, 9000} << "1360"
                                        << "section 2: the end 0:00:09.000 lies beyond the end of the file";
        QTest::newRow("end before start") << 3 << "flv/flv1_mp3.flv" << QList<int>{2000, 1000} << "1360"
                                          << "section 1: the end 0:00:01.000 is not after the start 0:00:02.000";
        // The first extraction panel whose format has no joined run yet.
        int unjoined = -1;
        const char* formats[] = {"avi", "wav", "wmv", "mp4"};
        const int panels[] = {0, 1, 2, 4};
        for (int k = 0; k < 4 && unjoined < 0; ++k) {
            const ops::CFormatCut* cut = ops::FindFormatCut(formats[k]);
            if (cut != nullptr && cut->joined == nullptr) {
                unjoined = panels[k];
            }
        }
        const char* fixtures[] = {"avi/mpeg4_mp3.avi", "wav/pcm16_stereo44.wav", "wmv/wmv2_wmav2.wmv", "", "mp4/bframes.mp4"};
        if (unjoined >= 0) {
            QTest::newRow("joined where the format cannot join")
                << unjoined << fixtures[unjoined] << QList<int>{100, 300, 500, 700} << "1364" << "One file each";
        }
    }
    void ABadListIsRefusedInABoxAndWritesNothing()
    {
        QFETCH(int, panel);
        QFETCH(QString, fixture);
        QFETCH(QList<int>, sections);
        QFETCH(QString, code);
        QFETCH(QString, detail);
        const PanelFactory factories[] = {Make<CAVIExtract>(), Make<CWAVExtract>(), Make<CWMVExtract>(),
                                          Make<CFLVExtract>(), Make<CMP4Extract>()};
        const fs::path dir = testsupport::TempDir("gui_sections/bad_" + QString(QTest::currentDataTag()).replace(' ', '_').toStdString());
        const std::string name = "in" + fs::path(fixture.toStdString()).extension().string();
        const fs::path input = CopyFixture(fixture.toStdString(), dir, name);
        CRecorder rec;
        std::unique_ptr<CBaseOpe> made = factories[panel]();
        auto& p = dynamic_cast<CBaseExtract&>(*made);
        p.OnDropFile(Q(input));
        std::vector<std::pair<int64_t, int64_t>> list;
        for (int k = 0; k + 1 < sections.size(); k += 2) {
            list.emplace_back(sections[k], sections[k + 1]);
        }
        ListSections(p, list, false, false);
        p.Item<QPushButton>(kIdRun)->click();
        QTRY_VERIFY_WITH_TIMEOUT(Done(p), 20000);
        QCOMPARE(rec.boxes.size(), size_t{1});
        QVERIFY2(rec.boxes[0].caption.contains(code), qPrintable(rec.boxes[0].caption));
        QVERIFY2(rec.boxes[0].text.contains(detail), qPrintable(rec.boxes[0].text));
        QVERIFY(Entries(dir) == std::set<std::string>{name});
        QVERIFY(p.Item<QPushButton>(kIdRun)->isEnabled());
    }

    // Every mode of "Split…" writes the parts clipwerk-cli FORMAT split writes, named after
    // the panel's output, and nothing else.
    void EveryModeOfSplitWritesThePartsOfTheCommandLine_data()
    {
        QTest::addColumn<int>("row");
        for (size_t i = 0; i < SplitRows().size(); ++i) {
            QTest::newRow(SplitRows()[i].name) << static_cast<int>(i);
        }
    }
    void EveryModeOfSplitWritesThePartsOfTheCommandLine()
    {
        QFETCH(int, row);
        const CSplitRow& r = SplitRows()[row];
        const fs::path dir = testsupport::TempDir("gui_sections/split_" + std::to_string(row));
        const fs::path refs = testsupport::TempDir("gui_sections/split_ref_" + std::to_string(row));
        const fs::path input = CopyFixture(r.fixture, dir, r.input);
        CRecorder rec;
        std::unique_ptr<CBaseOpe> panel = r.make();
        panel->OnDropFile(Q(input));
        QPushButton* split = SplitButton(*panel);
        QVERIFY(split != nullptr);
        AnswerSplitDialog([&](CSplitDialog& d) { Choose(d, r.mode, r.value); });
        split->click();
        QTRY_VERIFY_WITH_TIMEOUT(Done(*panel), 30000);
        QVERIFY2(rec.boxes.empty(), qPrintable(rec.boxes.empty() ? QString() : rec.boxes[0].text));
        QCOMPARE(ControlText(panel->GetDlgItem(kIdStatus)), QStringLiteral("100 %"));

        const std::string ext = input.extension().string();
        const auto cli = conformance::RunCli({r.format, "split", input.string(), r.cliOption, r.value.toStdString(), "-o",
                                              (refs / ("ref" + ext)).string(), "-q"});
        QVERIFY2(cli.exitCode == 0, cli.err.c_str());
        QCOMPARE(Entries(refs).size(), r.parts);
        std::set<std::string> expected{r.input};
        for (size_t k = 0; k < r.parts; ++k) {
            const std::string part = PartName(r.partBase, k, ext);
            expected.insert(part);
            ComparePackets(dir / part, refs / PartName("ref", k, ext));
        }
        QVERIFY(Entries(dir) == expected);
        // Parts under 97 % of a size limit are named in a question before anything is written.
        if (r.mode == CSplitDialog::Mode::Size) {
            QCOMPARE(rec.questions.size(), size_t{1});
            QVERIFY2(rec.questions[0].text.contains(QStringLiteral("part 1 (from 0:00:00.000) holds")),
                     qPrintable(rec.questions[0].text));
        }
    }

    // A split the format cannot make, or whose names are taken by a folder, is refused in a
    // box before the first part is written.
    void ARefusedSplitShowsItsBoxAndWritesNothing_data()
    {
        QTest::addColumn<int>("panel");
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<QString>("size");
        QTest::addColumn<QString>("folder");   // made under a part's name beforehand
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("detail");
        QTest::newRow("a group larger than the limit") << 0 << "avi/mpeg4_mp3.avi" << "1K" << "" << "1361"
                                                       << "part 1 (from 0:00:00.000): the frames from its key frame";
        // A format whose plans do not tell the written size to the byte, if the build has one.
        const char* formats[] = {"wmv", "flv", "mp4"};
        const char* fixtures[] = {"wmv/wmv2_wmav2.wmv", "flv/flv1_mp3.flv", "mp4/bframes.mp4"};
        for (int k = 0; k < 3; ++k) {
            const ops::CFormatCut* cut = ops::FindFormatCut(formats[k]);
            if (cut != nullptr && !cut->exactSize) {
                QTest::newRow("a size the format cannot tell") << k + 1 << fixtures[k] << "20K" << "" << "1363"
                                                               << "Split by time or into a number of parts instead.";
                break;
            }
        }
        QTest::newRow("a part's name taken by a folder") << 0 << "avi/mpeg4_mp3.avi" << "40K" << "in_cut-002.avi"
                                                         << "1380" << "in_cut-002.avi: The output is not a regular file";
    }
    void ARefusedSplitShowsItsBoxAndWritesNothing()
    {
        QFETCH(int, panel);
        QFETCH(QString, fixture);
        QFETCH(QString, size);
        QFETCH(QString, folder);
        QFETCH(QString, code);
        QFETCH(QString, detail);
        const PanelFactory factories[] = {Make<CAVICutterDlg>(), Make<CWMVExtract>(), Make<CFLVExtract>(),
                                          Make<CMP4Extract>()};
        const fs::path dir = testsupport::TempDir("gui_sections/refused_" + code.toStdString());
        const std::string name = "in" + fs::path(fixture.toStdString()).extension().string();
        const fs::path input = CopyFixture(fixture.toStdString(), dir, name);
        std::set<std::string> before{name};
        if (!folder.isEmpty()) {
            fs::create_directory(dir / folder.toStdString());
            before.insert(folder.toStdString());
        }
        CRecorder rec;
        std::unique_ptr<CBaseOpe> p = factories[panel]();
        p->OnDropFile(Q(input));
        AnswerSplitDialog([&](CSplitDialog& d) { Choose(d, CSplitDialog::Mode::Size, size); });
        SplitButton(*p)->click();
        QTRY_VERIFY_WITH_TIMEOUT(Done(*p), 20000);
        QCOMPARE(rec.boxes.size(), size_t{1});
        QVERIFY2(rec.boxes[0].caption.contains(code), qPrintable(rec.boxes[0].caption));
        QVERIFY2(rec.boxes[0].text.contains(detail), qPrintable(rec.boxes[0].text));
        QVERIFY(Entries(dir) == before);
        QVERIFY(SplitButton(*p)->isEnabled());
    }

    // A part whose name is the input's is refused as an output naming an input is, and the
    // input is left as it was.
    void APartNamedAsTheInputIsRefused()
    {
        const fs::path dir = testsupport::TempDir("gui_sections/input_named");
        const fs::path input = CopyFixture("flv/flv1_mp3.flv", dir, "take-002.flv");
        CRecorder rec;
        CFLVExtract panel(nullptr);
        panel.CreatePanel(nullptr);
        panel.OnDropFile(Q(input));
        panel.Item<QLineEdit>(kIdOutputPath)->setText(Q(dir / "take.flv"));
        AnswerSplitDialog([](CSplitDialog& d) { Choose(d, CSplitDialog::Mode::Parts, QStringLiteral("3")); });
        SplitButton(panel)->click();
        QTRY_VERIFY_WITH_TIMEOUT(Done(panel), 20000);
        QCOMPARE(rec.boxes.size(), size_t{1});
        QVERIFY2(rec.boxes[0].text.contains(QStringLiteral("The output file is one of the input files")),
                 qPrintable(rec.boxes[0].text));
        QVERIFY(Entries(dir) == std::set<std::string>{"take-002.flv"});
        QCOMPARE(conformance::ReadAll(input), conformance::ReadAll(testsupport::Fixture("flv/flv1_mp3.flv")));
    }

    // Parts that exist are asked about once for all of them: Cancel leaves them as they were.
    void ExistingPartsAreAskedAboutOnce()
    {
        const fs::path dir = testsupport::TempDir("gui_sections/existing");
        const fs::path input = CopyFixture("avi/mpeg4_mp3.avi", dir, "clip.avi");
        for (const char* part : {"clip_cut-001.avi", "clip_cut-003.avi"}) {
            std::ofstream(dir / part) << "mine";
        }
        CRecorder rec;
        rec.answer = false;
        CAVICutterDlg panel(nullptr);
        panel.CreatePanel(nullptr);
        panel.OnDropFile(Q(input));
        AnswerSplitDialog([](CSplitDialog& d) { Choose(d, CSplitDialog::Mode::Every, QStringLiteral("1")); });
        SplitButton(panel)->click();
        QTRY_VERIFY_WITH_TIMEOUT(Done(panel), 20000);
        QCOMPARE(rec.questions.size(), size_t{1});
        QVERIFY2(rec.questions[0].text.contains(QStringLiteral("Replace \"clip_cut-001.avi\"?")) &&
                     rec.questions[0].text.contains(QStringLiteral("1 more of the outputs exist")),
                 qPrintable(rec.questions[0].text));
        QCOMPARE(conformance::ReadAll(dir / "clip_cut-001.avi"), std::string("mine"));
        QVERIFY(!fs::exists(dir / "clip_cut-002.avi"));

        rec.answer = true;
        AnswerSplitDialog([](CSplitDialog& d) { Choose(d, CSplitDialog::Mode::Every, QStringLiteral("1")); });
        SplitButton(panel)->click();
        QTRY_VERIFY_WITH_TIMEOUT(Done(panel), 20000);
        QVERIFY(rec.boxes.empty());
        QCOMPARE(conformance::StreamCount(dir / "clip_cut-003.avi", 'v'), 1);
        QVERIFY(fs::exists(dir / "clip_cut-004.avi"));
    }

    // The dialog takes a choice only when its field holds a value: a box says what it takes.
    void TheSplitDialogTakesOnlyValidValues()
    {
        CRecorder rec;
        CSplitDialog dialog(nullptr, QStringLiteral("clip-001.avi"));
        dialog.show();
        Choose(dialog, CSplitDialog::Mode::Every, QStringLiteral("ten minutes"));
        dialog.accept();
        QCOMPARE(rec.boxes.size(), size_t{1});
        QVERIFY2(rec.boxes[0].text.contains(QStringLiteral("seconds or H:MM:SS.mmm")), qPrintable(rec.boxes[0].text));
        QVERIFY(dialog.isVisible());
        Choose(dialog, CSplitDialog::Mode::Every, QStringLiteral("0"));
        dialog.accept();
        Choose(dialog, CSplitDialog::Mode::Size, QStringLiteral("25Q"));
        dialog.accept();
        QCOMPARE(rec.boxes.size(), size_t{3});
        QVERIFY2(rec.boxes[2].text.contains(QStringLiteral("K, M or G")), qPrintable(rec.boxes[2].text));
        QVERIFY(dialog.isVisible());

        const struct {
            CSplitDialog::Mode mode;
            QString text;
            int64_t value;
        } cases[] = {{CSplitDialog::Mode::Every, QStringLiteral("1:30"), 90000},
                     {CSplitDialog::Mode::Every, QStringLiteral("0:00:02.5"), 2500},
                     {CSplitDialog::Mode::Size, QStringLiteral("25M"), int64_t{25} << 20},
                     {CSplitDialog::Mode::Size, QStringLiteral("2g"), int64_t{2} << 30},
                     {CSplitDialog::Mode::Parts, QStringLiteral("3"), 3}};
        for (const auto& c : cases) {
            CSplitDialog d(nullptr, QStringLiteral("clip-001.avi"));
            d.show();
            Choose(d, c.mode, c.text);
            d.accept();
            QCOMPARE(d.result(), int(QDialog::Accepted));
            QVERIFY(d.Choice().mode == c.mode);
            QCOMPARE(d.Choice().value, c.value);
        }
        QCOMPARE(rec.boxes.size(), size_t{3});
    }

    // "Split…" lies in the free line above the output group of all nine panels, clear of
    // every control of the template and of the line of the input's facts.
    void TheSplitButtonKeepsClearOfEveryOtherControl()
    {
        const PanelFactory panels[] = {Make<CAVICutterDlg>(), Make<CWMVCutterDlg>(), Make<CFLVCutterDlg>(),
                                       Make<CMP4CutterDlg>(), Make<CAVIExtract>(),   Make<CWAVExtract>(),
                                       Make<CWMVExtract>(),   Make<CFLVExtract>(),   Make<CMP4Extract>()};
        for (const PanelFactory& make : panels) {
            std::unique_ptr<CBaseOpe> panel = make();
            QPushButton* split = SplitButton(*panel);
            QVERIFY(split != nullptr);
            QCOMPARE(split->text(), QStringLiteral("Split…(&T)"));
            for (QWidget* other : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (other != split) {
                    QVERIFY2(!other->geometry().intersects(split->geometry()),
                             qPrintable(QStringLiteral("%1 %2").arg(panel->metaObject()->className(),
                                                                    other->metaObject()->className())));
                }
            }
        }
        UseJapanese();
        CFLVExtract japanese(nullptr);
        japanese.CreatePanel(nullptr);
        QCOMPARE(SplitButton(japanese)->text(), QStringLiteral("分割…(&T)"));
    }
};

QTEST_MAIN(SectionsWindowTest)
#include "SectionsWindowTest.moc"
