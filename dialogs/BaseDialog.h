#pragma once

#include "DialogBuilder.h"

#include <QDialog>
#include <QHash>
#include <QPoint>

#include <atomic>
#include <functional>
#include <string>

class QMenu;

namespace clipwerk::gui {

// Command values shared by the system menu, the caption buttons and the accelerator.
constexpr int kCmdAbout = 57664;
constexpr int kCmdHelp = 57670;
constexpr int kIdOk = 1;
constexpr int kIdCancel = 2;

// Every window of the program. A dialog is built from its template (either as a top-level
// window or as a borderless child of another window) and adds: files dropped on it arrive
// one by one at OnDropFile, a drag on its background moves the window (a child's moves its
// top-level window), each control's tip is its own current text, Enter and Escape do
// nothing, and with the system-menu flag a context menu offers Help, About, Minimise and
// Close. The idle flag says whether an operation runs in the dialog.
class CBaseDialog : public QDialog {
    Q_OBJECT
public:
    CBaseDialog(int templateId, QWidget* parent, bool systemMenu, bool child);
    ~CBaseDialog() override;

    virtual void OnDropFile(const QString& path);
    // One drop of files, at the control under the drop (null: none, or not known). The base
    // hands each file to OnDropFile in the drop's order.
    virtual void OnDropFiles(const QStringList& files, QWidget* at);
    virtual void Repaint();
    // Builds the window from its template. In child mode it becomes a borderless child of
    // parent (or of the application's main window when parent is null).
    virtual bool CreatePanel(QWidget* parent);
    virtual bool IsIdle() const;
    // Sets a control's text; with grow, widens or heightens it to fit the text, never
    // beyond the dialog's right and bottom edges, and never shrinks it.
    virtual void SetControlText(int id, const QString& text, bool grow);
    // Runs once after start-up, when the dialog's event loop has taken over.
    virtual int OnAfterInit();
    virtual void ApplyTheme();

    // Builds the dialog as a top-level window and runs it modally.
    int DoModal();

    QWidget* GetDlgItem(int id) const { return m_items.value(id, nullptr); }
    template <class T>
    T* Item(int id) const { return qobject_cast<T*>(GetDlgItem(id)); }
    bool IsCreated() const { return m_created; }
    int TemplateId() const { return m_templateId; }
    bool IsChildMode() const { return m_child; }
    bool HasSystemMenu() const { return m_systemMenu; }
    const CDialogUnits& Units() const { return m_units; }

    // Copies the fields from the controls (save) or to the controls. False when a field
    // failed its validation; the user has then been told and the field has the focus.
    bool UpdateData(bool save = true);

    // The entries of the context menu, built afresh: Help, About, separator, Minimise, Close.
    QMenu* CreateSystemMenu();
    // The system command Close: refused while an operation runs.
    void SysCommandClose();
    // Help and About reach the application's handlers.
    virtual void OnCommand(int id);
    // Connects a button's click to a handler; nothing when the dialog lacks the button.
    void OnClicked(int id, std::function<void()> handler);

    void SetIdleFlag(int value) { m_idle.store(value); }
    int IdleFlag() const { return m_idle.load(); }

protected:
    virtual bool OnInitDialog();
    virtual bool DoDataExchange(bool save);
    // The widget for a template row whose kind needs the program's own control class;
    // null for the standard widget.
    virtual QWidget* CreateControl(const res::DlgItem& item);
    // Whether the Close command may end this dialog now.
    virtual bool CanClose() const;
    virtual void OnOK();
    virtual void OnCancel();

    // Exchange helpers for DoDataExchange.
    void ExchangeText(bool save, int id, std::wstring& value);

    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

public slots:
    void accept() override { OnOK(); }
    void reject() override { OnCancel(); }

protected:
    // 1 = no operation running or a stop was requested, 0 = an operation runs.
    std::atomic<int> m_idle{1};

private:
    bool Build();
    void InitDialogCommon();

    int m_templateId;
    QWidget* m_parentWindow;
    bool m_systemMenu;
    bool m_child;
    bool m_created = false;
    CDialogUnits m_units;
    QHash<int, QWidget*> m_items;
    bool m_dragging = false;
    QPoint m_dragStartGlobal;
    QPoint m_windowStart;
};

} // namespace clipwerk::gui
