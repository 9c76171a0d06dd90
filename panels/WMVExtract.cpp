#include "WMVExtract.h"

#include "PanelFormats.h"
#include "PanelRun.h"

namespace clipwerk::panels {

CWMVExtract::CWMVExtract(QWidget* parent) : gui::CBaseExtract(parent, kWmvColor), m_ope(*this) {}

CWMVExtract::~CWMVExtract() { WaitForWorker(); }

bool CWMVExtract::OnInitDialog()
{
    CBaseExtract::OnInitDialog();
    SetDropFormats({ops::Container::Asf}, QStringLiteral("WMV or WMA"));
    SetFormatWords(QStringLiteral("WMV or WMA"), QStringLiteral("WMV or WMA"));
    OnClicked(1053, [this] { BrowseInput(QString(), WindowsMediaFilter(), QStringLiteral(".wmv")); });
    OnClicked(1059, [this] { BrowseOutput(WindowsMediaFilter(), QStringLiteral(".wmv")); });
    OnClicked(1063, [this] { OnExtract(); });
    return true;
}

void CWMVExtract::OnDropFile(const QString& path)
{
    CBaseExtract::OnDropFile(path);
    LoadSourceLength();
}

void CWMVExtract::LoadSourceLength()
{
    // A reader of its own: a file may be dropped while a run still uses the run's reader.
    ops::CWmvExtractOpe chooser(*this);
    ops::CFieldTime start;
    ops::CFieldTime end;
    const int code = chooser.ChooseInput(m_inputPath, start, end);
    PutTime(m_times, false, start);
    PutTime(m_times, true, end);
    if (code != 0) {
        m_inputPath.clear();
        m_outputPath.clear();
    }
    UpdateData(false);
    if (code != 0) {
        ShowChoiceError(L"", code);
    }
}

void CWMVExtract::OnExtract()
{
    // While the previous run's workers are waited for, the window goes on working: a
    // second click then is not a second run.
    CRunGuard guard(m_busy);
    if (!guard.Entered()) {
        return;
    }
    TakeFields(*this);
    if (!ClearToRun(*this)) {
        return;
    }
    WaitForWorker();
    if (m_ope.Start(m_inputPath, m_outputPath, StartOf(m_times), EndOf(m_times)) == 0) {
        StartWorker([this] { m_ope.Wait(); });
    }
}

} // namespace clipwerk::panels
