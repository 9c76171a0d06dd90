#include "ClipwerkDlg.h"

#include "panels/AVICreatorDlg.h"
#include "panels/AVICutterDlg.h"
#include "panels/AVIExtract.h"
#include "panels/AVILinkerDlg.h"
#include "dialogs/BaseApp.h"
#include "dialogs/BaseOpe.h"
#include "resources/Bitmaps.h"
#include "controls/BmpColorBtn.h"
#include "ClipwerkApp.h"
#include "resources/DialogTemplates.h"
#include "panels/FLVCutterDlg.h"
#include "panels/FLVExtract.h"
#include "panels/FLvLinkerDlg.h"
#include "panels/MP4CreatorDlg.h"
#include "panels/MP4CutterDlg.h"
#include "panels/MP4Extract.h"
#include "panels/MP4LinkerDlg.h"
#include "panels/PanelFormats.h"
#include "core/Texts.h"
#include "controls/TitleBar.h"
#include "panels/WAVExtract.h"
#include "panels/WAVLinkerDlg.h"
#include "panels/WMVCreatorDlg.h"
#include "panels/WMVCutterDlg.h"
#include "panels/WMVExtract.h"
#include "panels/WMVLinkerDlg.h"

#include <QComboBox>
#include <QIcon>

#include <stdexcept>

namespace clipwerk::app {
namespace {

struct COperationRow {
    int textId;   // the odd, Japanese ID of the text pair
    int panel;
};

// Format list row -> its operations, each showing one panel.
const std::vector<COperationRow>& OperationsOf(int format)
{
    static const std::vector<COperationRow> kRows[kFormatCount] = {
        {{ids::kOpSeparation, 0}, {ids::kOpUnion, 1}, {ids::kOpMovieConnection, 2}, {ids::kOpMovieExtraction, 3}},
        {{ids::kOpAudioConnection, 4}, {ids::kOpAudioExtraction, 5}},
        {{ids::kOpSeparation, 6}, {ids::kOpUnion, 7}, {ids::kOpMovieConnection, 8}, {ids::kOpMovieExtraction, 9}},
        {{ids::kOpAudioConnection, 8}, {ids::kOpAudioExtraction, 9}},
        {{ids::kOpSeparation, 10}, {ids::kOpMovieConnection, 11}, {ids::kOpMovieExtraction, 12}},
        {{ids::kOpSeparation, 13}, {ids::kOpUnion, 14}, {ids::kOpMovieConnection, 15}, {ids::kOpMovieExtraction, 16}},
    };
    static const std::vector<COperationRow> kNone;
    return format >= 0 && format < kFormatCount ? kRows[format] : kNone;
}

constexpr ColorRef kCaptionGrey = 0x808080;

} // namespace

CClipwerkDlg::CClipwerkDlg(QWidget* parent) : gui::CBaseDialog(res::kMainDialog, parent, false, false)
{
    setWindowTitle(QStringLiteral("Clipwerk"));
    setWindowIcon(res::MakeIcon(res::kIconProgram));
}

CClipwerkDlg::~CClipwerkDlg()
{
    // The list deletes the panels while this window still exists.
    m_panels.RemoveAll();
}

QComboBox* CClipwerkDlg::FormatList() const { return Item<QComboBox>(kIdFormatList); }
QComboBox* CClipwerkDlg::OperationList() const { return Item<QComboBox>(kIdOperationList); }

bool CClipwerkDlg::OnInitDialog()
{
    gui::CBaseDialog::OnInitDialog();
    // Borderless: the title bar replaces the caption.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
    LayOut();
    SetUpCaptionRow();
    RecolorButtons();
    QComboBox* formats = FormatList();
    for (int i = 0; i < kFormatCount; ++i) {
        static const char* const kNames[kFormatCount] = {"AVI", "WAV", "WMV", "WMA", "FLV", "MP4"};
        formats->addItem(QString::fromLatin1(kNames[i]), i);
    }
    formats->setCurrentIndex(0);
    FillOperationList();
    connect(formats, &QComboBox::activated, this, [this] { OnFormatChanged(); });
    connect(OperationList(), &QComboBox::activated, this, [this] { OnOperationChanged(); });
    CreatePanels();
    m_currentPanel = 0;
    return true;
}

bool CClipwerkDlg::DoDataExchange(bool save)
{
    if (QComboBox* formats = FormatList()) {
        if (save) {
            m_lastFormat = formats->currentIndex();
        } else {
            formats->setCurrentIndex(m_lastFormat);
        }
    }
    return true;
}

void CClipwerkDlg::LayOut()
{
    QWidget* ops = GetDlgItem(kIdOperationList);
    QWidget* area = GetDlgItem(kIdPanelArea);
    const QRect opsRect = ops->geometry();
    area->setGeometry(0, opsRect.bottom() + 1, width(), height() - opsRect.bottom() - 1);
    ops->setGeometry(opsRect.left(), opsRect.top(), width() - opsRect.left(), opsRect.height());
}

void CClipwerkDlg::SetUpCaptionRow()
{
    const std::pair<int, int> bitmaps[] = {
        {kIdAbout, res::kBmpAbout}, {kIdHelp, res::kBmpHelp}, {kIdClose, res::kBmpClose},
        {kIdMinimise, res::kBmpMinimise}, {kIdTitleBar, res::kBmpTitle}};
    for (auto [id, bitmap] : bitmaps) {
        if (auto* b = Item<CBmpColorBtn>(id)) {
            b->LoadBitmap(bitmap);
            b->SetTransparentColor(kCaptionGrey);
            b->setFocusPolicy(Qt::NoFocus);
        }
    }
    if (auto* bar = Item<CTitleBar>(kIdTitleBar)) {
        bar->SetTitle(QStringLiteral("Clipwerk"));
    }
    OnClicked(kIdMinimise, [this] { showMinimized(); });
    OnClicked(kIdClose, [this] { SysCommandClose(); });
    OnClicked(kIdHelp, [this] { OpenHelp(); });
    OnClicked(kIdAbout, [this] { OnCommand(gui::kCmdAbout); });
}

void CClipwerkDlg::OpenHelp()
{
    if (auto* app = dynamic_cast<CClipwerkApp*>(gui::CBaseApp::Instance())) {
        app->OpenHelpFile(QString::fromLatin1(kHelpFileName));
    }
}

void CClipwerkDlg::FillOperationList()
{
    QComboBox* ops = OperationList();
    ops->clear();
    const int format = FormatList()->currentData().isValid() ? FormatList()->currentData().toInt() : -1;
    for (const COperationRow& row : OperationsOf(format)) {
        ops->addItem(gui::Qs(LoadTextPair(row.textId)), row.panel);
    }
    ops->setCurrentIndex(ops->count() > 0 ? 0 : -1);
}

void CClipwerkDlg::OnFormatChanged()
{
    if (FormatList()->currentIndex() == m_lastFormat) {
        return;
    }
    UpdateData(true);
    FillOperationList();
    ShowSelectedOperation();
}

void CClipwerkDlg::OnOperationChanged() { ShowSelectedOperation(); }

void CClipwerkDlg::SelectOperation(int formatRow, int operationRow)
{
    QComboBox* formats = FormatList();
    if (formatRow < 0 || formatRow >= formats->count()) {
        return;
    }
    formats->setCurrentIndex(formatRow);
    OnFormatChanged();
    QComboBox* ops = OperationList();
    if (operationRow < 0 || operationRow >= ops->count()) {
        return;
    }
    ops->setCurrentIndex(operationRow);
    OnOperationChanged();
}

int CClipwerkDlg::FormatRow() const { return FormatList()->currentIndex(); }
int CClipwerkDlg::OperationRow() const { return OperationList()->currentIndex(); }

void CClipwerkDlg::ShowSelectedOperation()
{
    QComboBox* ops = OperationList();
    if (ops->currentIndex() < 0) {
        return;
    }
    const int index = ops->currentData().toInt();
    m_panels.ShowIndex(index);
    m_currentPanel = index;
    RecolorButtons();
}

ColorRef CClipwerkDlg::PanelColorOf(int index)
{
    if (index >= 0 && index <= 3) {
        return panels::kAviColor;
    }
    if (index >= 4 && index <= 5) {
        return panels::kWavColor;
    }
    if (index >= 6 && index <= 9) {
        return panels::kWmvColor;
    }
    if (index >= 10 && index <= 12) {
        return panels::kFlvColor;
    }
    if (index >= 13 && index <= 16) {
        return panels::kMp4Color;
    }
    return 0;
}

ColorRef CClipwerkDlg::GetPanelColor() const { return PanelColorOf(m_currentPanel); }

void CClipwerkDlg::RecolorButtons()
{
    for (int id : {kIdAbout, kIdHelp, kIdMinimise, kIdClose, kIdTitleBar}) {
        if (auto* b = Item<CBmpColorBtn>(id)) {
            b->SetBackgroundColor(GetPanelColor());
            b->repaint();
        }
    }
}

void CClipwerkDlg::CreatePanels()
{
    using namespace panels;
    gui::CBaseDialog* all[kPanelCount] = {
        new CAVICutterDlg(this), new CAVICreatorDlg(this), new CAVILinkerDlg(this),
        new CAVIExtract(this),   new CWAVLinkerDlg(this),  new CWAVExtract(this),
        new CWMVCutterDlg(this), new CWMVCreatorDlg(this), new CWMVLinkerDlg(this),
        new CWMVExtract(this),   new CFLVCutterDlg(this),  new CFLvLinkerDlg(this),
        new CFLVExtract(this),   new CMP4CutterDlg(this),  new CMP4CreatorDlg(this),
        new CMP4LinkerDlg(this), new CMP4Extract(this)};
    for (gui::CBaseDialog* p : all) {
        m_panels.Add(p);
    }
    QWidget* area = GetDlgItem(kIdPanelArea);
    const QRect r = area->geometry();
    area->hide();
    m_panels.CreateAll(r.left(), r.top(), r.right() + 1, r.bottom() + 1, nullptr);
}

void CClipwerkDlg::OnDropFiles(const QStringList& files, QWidget*)
{
    // Dropped on the title bar or the lists: for the visible panel, as if dropped on it.
    gui::CBaseDialog* panel = m_panels.GetAt(m_currentPanel);
    if (!panel) {
        throw std::invalid_argument("current panel index outside the panel list");
    }
    panel->OnDropFiles(files, nullptr);
}

void CClipwerkDlg::OnDropFile(const QString& path)
{
    gui::CBaseDialog* panel = m_panels.GetAt(m_currentPanel);
    if (!panel) {
        throw std::invalid_argument("current panel index outside the panel list");
    }
    panel->OnDropFile(path);
}

bool CClipwerkDlg::CanClose() const
{
    for (int i = 0; i < m_panels.GetCount(); ++i) {
        if (!m_panels.GetAt(i)->IsIdle()) {
            if (auto* running = dynamic_cast<gui::CBaseOpe*>(m_panels.GetAt(i))) {
                running->ShowNotice(gui::Qs(PickText(L"実行中の処理を先に停止してください。",
                                                     L"Stop the running operation first")));
            }
            return false;
        }
    }
    return true;
}

} // namespace clipwerk::app
