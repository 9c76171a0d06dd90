#pragma once

#include <QGroupBox>

class QLabel;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace clipwerk::gui {

class CBaseExtract;

// The preview's list of sections of the panel's input: the panel's start and end added as a
// section, a section removed, and the two choices of the run: keep the sections or all but
// them, one file each or one file joining them. The list lives in the panel, which writes it
// when its run button is pressed; this box shows and edits it.
class CSectionListBox : public QGroupBox {
    Q_OBJECT
public:
    explicit CSectionListBox(CBaseExtract& panel, QWidget* parent);

    QListWidget* List() const { return m_list; }
    // Where the chosen section's cut lands.
    QLabel* CutLine() const { return m_cut; }
    QPushButton* AddButton() const { return m_add; }
    QPushButton* RemoveButton() const { return m_remove; }
    QRadioButton* KeepButton() const { return m_keep; }
    QRadioButton* RemoveSectionsButton() const { return m_removeSections; }
    QRadioButton* JoinedButton() const { return m_joined; }
    QRadioButton* EachButton() const { return m_each; }

private:
    // Shows the panel's list and choices.
    void Refresh();
    void OnAdd();
    void OnRemove();
    void OnChoice();
    void ShowCutOf(int row);

    CBaseExtract& m_panel;
    QListWidget* m_list = nullptr;
    QLabel* m_cut = nullptr;
    QPushButton* m_add = nullptr;
    QPushButton* m_remove = nullptr;
    QRadioButton* m_keep = nullptr;
    QRadioButton* m_removeSections = nullptr;
    QRadioButton* m_joined = nullptr;
    QRadioButton* m_each = nullptr;
};

} // namespace clipwerk::gui
