#pragma once

#include "dialogs/BaseDialog.h"
#include "dialogs/BaseDialogList.h"
#include "core/ColorRef.h"

class QComboBox;

namespace clipwerk::app {

// Control IDs of the main window.
enum : int {
    kIdTitleBar = 1000,
    kIdMinimise = 1001,
    kIdClose = 1002,
    kIdHelp = 1003,
    kIdAbout = 1004,
    kIdPanelArea = 1005,
    kIdFormatList = 1070,
    kIdOperationList = 1072,
};

// The thirteen panels of AVI, WAV, Windows Media and FLV, then the four of MP4/MOV.
constexpr int kPanelCount = 17;
constexpr int kFormatCount = 6;

// The program's only top-level window: a title bar with four caption buttons, the format
// and operation lists, and below them one of the operation panels.
class CClipwerkDlg : public gui::CBaseDialog {
    Q_OBJECT
public:
    explicit CClipwerkDlg(QWidget* parent = nullptr);
    ~CClipwerkDlg() override;

    // A file dropped anywhere on the window goes to the visible panel.
    void OnDropFile(const QString& path) override;
    void OnDropFiles(const QStringList& files, QWidget* at) override;
    void ApplyTheme() override {}
    // The colour of the current panel.
    virtual ColorRef GetPanelColor() const;
    static ColorRef PanelColorOf(int index);

    gui::CBaseDialogList& Panels() { return m_panels; }
    gui::CBaseDialog* Panel(int index) const { return m_panels.GetAt(index); }
    int CurrentPanel() const { return m_currentPanel; }
    QComboBox* FormatList() const;
    QComboBox* OperationList() const;

    // What choosing a row of either list does (the user's selection change).
    void OnFormatChanged();
    void OnOperationChanged();
    // Chooses a row of the format list and then a row of its operations, as the user
    // does; rows outside the lists change nothing.
    void SelectOperation(int formatRow, int operationRow);
    int FormatRow() const;
    int OperationRow() const;

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool save) override;
    // Close is refused while any panel, visible or not, runs an operation; the first
    // running panel says why in its status line.
    bool CanClose() const override;

private:
    void LayOut();
    void SetUpCaptionRow();
    void FillOperationList();
    void ShowSelectedOperation();
    void RecolorButtons();
    void CreatePanels();
    void OpenHelp();

    gui::CBaseDialogList m_panels;
    int m_currentPanel = 0;
    int m_lastFormat = -1;
};

} // namespace clipwerk::app
