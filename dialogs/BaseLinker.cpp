#include "BaseLinker.h"

#include "resources/DialogTemplates.h"
#include "controls/DragListBoxEx.h"
#include "core/PathNames.h"
#include "core/Texts.h"
#include "UiServices.h"

#include <QAbstractButton>

namespace clipwerk::gui {

CBaseLinker::CBaseLinker(QWidget* parent, ColorRef backColor)
    : CBaseOpe(res::kLinkerDialog, parent, backColor)
{
}

QListWidget* CBaseLinker::List() const { return Item<CDragListBoxEx>(1042); }

bool CBaseLinker::OnInitDialog()
{
    CBaseOpe::OnInitDialog();
    SetPairText(kIdInputGroup, ids::kInputAreaCaption);
    SetPairText(kIdProgressGroup, ids::kProgressCaption);
    SetPairText(kIdStop, ids::kStopCaption);
    SetPairText(kIdStatus, ids::kLinkerStatus);
    SetPairText(kIdRun, ids::kLinkerRun);
    SetPairText(1073, ids::kLinkerDelete);
    SetPairText(1072, ids::kLinkerReset);
    SetPairText(1071, ids::kLinkerAdd);
    // Files dropped on the list go to the panel, which keeps the output-name rule.
    if (auto* list = Item<CDragListBoxEx>(1042)) {
        list->SetAcceptFiles(false);
    }
    if (auto* del = Item<QAbstractButton>(1073)) {
        connect(del, &QAbstractButton::clicked, this, [this] { DeleteSelected(); });
    }
    if (auto* reset = Item<QAbstractButton>(1072)) {
        connect(reset, &QAbstractButton::clicked, this, [this] { ResetList(); });
    }
    return true;
}

void CBaseLinker::SetFormatWord(const QString& outputWord)
{
    SetCaptionWithWord(kIdOutputGroup, ids::kOutputCaption, outputWord);
}

std::vector<std::wstring> CBaseLinker::InputPaths() const
{
    std::vector<std::wstring> paths;
    if (QListWidget* list = List()) {
        for (int i = 0; i < list->count(); ++i) {
            paths.push_back(Ws(list->item(i)->text()));
        }
    }
    return paths;
}

void CBaseLinker::OnDropFile(const QString& path)
{
    auto* list = Item<CDragListBoxEx>(1042);
    if (!list) {
        return;
    }
    UpdateData(true);
    m_outputPath = LinkerOutputAfterAdd(list->count() == 0, m_outputPath, Ws(path));
    list->AddItem(path);
    UpdateData(false);
}

void CBaseLinker::AddFiles(const QString& filter, const QString& defaultExt)
{
    const QStringList chosen =
        ChooseFiles({false, true, QString(), filter + Qs(AllFilesFilter()), defaultExt,
                     ChooserKey(this, "List"), {}});
    // The operations make one reader per entry, so the list has no fixed limit.
    for (const QString& f : chosen) {
        OnDropFile(f);
    }
}

void CBaseLinker::DeleteSelected()
{
    auto* list = Item<CDragListBoxEx>(1042);
    if (!list) {
        return;
    }
    list->DeleteSelected();
    if (list->count() == 0) {
        m_outputPath.clear();
    }
    UpdateData(false);
}

void CBaseLinker::ResetList()
{
    if (auto* list = Item<CDragListBoxEx>(1042)) {
        list->ResetItems();
    }
    m_outputPath.clear();
    UpdateData(false);
}

} // namespace clipwerk::gui
