#pragma once

#include "BaseOpe.h"

class QListWidget;

namespace clipwerk::gui {

// Connection: a list of inputs (1042) joined end to end, in list order.
class CBaseLinker : public CBaseOpe {
    Q_OBJECT
public:
    // The list holds at most this many files.

    CBaseLinker(QWidget* parent, ColorRef backColor);

    // Appends the file; the first file of an empty list proposes name + "_link" + its
    // extension as output, later files leave the output alone.
    void OnDropFile(const QString& path) override;
    // The list's multi-file chooser; every chosen file goes through OnDropFile, in order.
    void AddFiles(const QString& filter, const QString& defaultExt);
    // Button 1073: deletes the selected entry; an emptied list clears the output.
    void DeleteSelected();
    // Button 1072: empties the list and the output.
    void ResetList();
    void SetFormatWord(const QString& outputWord);

    std::vector<std::wstring> InputPaths() const override;
    QListWidget* List() const;

protected:
    bool OnInitDialog() override;
};

} // namespace clipwerk::gui
