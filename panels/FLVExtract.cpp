#include "FLVExtract.h"

#include "PanelFormats.h"

namespace clipwerk::panels {

CFLVExtract::CFLVExtract(QWidget* parent) : gui::CBaseExtract(parent, kFlvColor) {}

bool CFLVExtract::OnInitDialog()
{
    CBaseExtract::OnInitDialog();
    SetFormatWords(QStringLiteral("FLV"), QStringLiteral("FLV"));
    OnClicked(1053, [this] { BrowseInput(QString(), FlvFilter(), QStringLiteral(".flv")); });
    OnClicked(1059, [this] { BrowseOutput(FlvFilter(), QStringLiteral(".flv")); });
    return true;
}

} // namespace clipwerk::panels
