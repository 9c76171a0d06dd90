#include "BaseDialog.h"

#include "BaseApp.h"
#include "core/Texts.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include "controls/LocalPaths.h"

namespace clipwerk::gui {
namespace {

QStringList LocalFilesOf(const QMimeData* mime)
{
    QStringList files;
    if (!mime || !mime->hasUrls()) {
        return files;
    }
    for (const QUrl& url : mime->urls()) {
        if (url.isLocalFile()) {
            files << LocalPathOf(url);
        }
    }
    return files;
}

// Files are only read, never taken away from where they lie: a drop is always a copy, also
// when the source proposes a move (a file manager with Shift held).
bool AcceptAsCopy(QDropEvent* e)
{
    if (LocalFilesOf(e->mimeData()).isEmpty() || !(e->possibleActions() & Qt::CopyAction)) {
        e->ignore();
        return false;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    return true;
}

} // namespace

CBaseDialog::CBaseDialog(int templateId, QWidget* parent, bool systemMenu, bool child)
    : QDialog(nullptr), m_templateId(templateId), m_parentWindow(parent),
      m_systemMenu(systemMenu), m_child(child)
{
}

CBaseDialog::~CBaseDialog() = default;

void CBaseDialog::OnDropFile(const QString&) {}

void CBaseDialog::OnDropFiles(const QStringList& files, QWidget*)
{
    for (const QString& f : files) {
        OnDropFile(f);
    }
}

void CBaseDialog::Repaint() { update(); }

bool CBaseDialog::CreatePanel(QWidget* parent)
{
    if (m_created) {
        return true;
    }
    if (m_child) {
        QWidget* owner = parent ? parent : m_parentWindow;
        if (!owner && CBaseApp::Instance()) {
            owner = CBaseApp::Instance()->MainWindow();
        }
        setParent(owner, Qt::Widget);
    } else {
        // A top-level window without owner; the given parent is not used.
        setParent(nullptr, Qt::Dialog);
    }
    if (!Build()) {
        return false;
    }
    InitDialogCommon();
    return true;
}

bool CBaseDialog::IsIdle() const { return m_idle.load() != 0; }

void CBaseDialog::SetControlText(int id, const QString& text, bool grow)
{
    QWidget* w = GetDlgItem(id);
    if (!w) {
        return;
    }
    SetControlTextOf(w, text);
    if (!grow) {
        return;
    }
    const QFontMetrics fm(w->font());
    const QSize textSize = fm.size(Qt::TextSingleLine, StripMnemonics(text));
    QRect r = w->geometry();
    if (r.width() < textSize.width() + 7) {
        r.setWidth(textSize.width() + 7);
    }
    if (r.height() < textSize.height()) {
        r.setHeight(textSize.height());
    }
    // Never past the dialog's own right and bottom edges.
    r.setRight(std::min(r.right(), width() - 1));
    r.setBottom(std::min(r.bottom(), height() - 1));
    w->setGeometry(r);
    w->update();
}

int CBaseDialog::OnAfterInit() { return 0; }

void CBaseDialog::ApplyTheme()
{
    // Tab-page texture: the widget style already paints dialog backgrounds uniformly, so
    // there is nothing to switch on here; colour dialogs keep their own colour anyway.
}

int CBaseDialog::DoModal()
{
    m_child = false;
    if (!CreatePanel(nullptr)) {
        return -1;
    }
    return exec();
}

bool CBaseDialog::UpdateData(bool save) { return DoDataExchange(save); }

bool CBaseDialog::OnInitDialog() { return true; }

bool CBaseDialog::DoDataExchange(bool) { return true; }

QWidget* CBaseDialog::CreateControl(const res::DlgItem&) { return nullptr; }

bool CBaseDialog::CanClose() const { return IsIdle(); }

void CBaseDialog::OnOK() {}

void CBaseDialog::OnCancel() {}

void CBaseDialog::ExchangeText(bool save, int id, std::wstring& value)
{
    QWidget* w = GetDlgItem(id);
    if (!w) {
        return;
    }
    if (save) {
        value = Ws(ControlText(w));
    } else {
        SetControlTextOf(w, Qs(value));
    }
}

QMenu* CBaseDialog::CreateSystemMenu()
{
    auto* menu = new QMenu(this);
    const QString about = Qs(PickText(L"バージョン情報", L"About"));
    menu->addAction(QStringLiteral("Help\tF1"), this, [this] { OnCommand(kCmdHelp); });
    menu->addAction(about + QStringLiteral("...\tF10"), this, [this] { OnCommand(kCmdAbout); });
    menu->addSeparator();
    menu->addAction(Qs(PickText(L"最小化", L"Minimise")), this,
                    [this] { window()->showMinimized(); });
    menu->addAction(Qs(PickText(L"閉じる", L"Close")), this, [this] { SysCommandClose(); });
    return menu;
}

void CBaseDialog::SysCommandClose()
{
    if (!CanClose()) {
        return;
    }
    UpdateData(true);
    done(QDialog::Rejected);
}

void CBaseDialog::OnCommand(int id)
{
    if ((id == kCmdHelp || id == kCmdAbout) && CBaseApp::Instance()) {
        CBaseApp::Instance()->OnCommand(id);
    }
}

void CBaseDialog::OnClicked(int id, std::function<void()> handler)
{
    if (auto* b = Item<QAbstractButton>(id)) {
        connect(b, &QAbstractButton::clicked, this, [h = std::move(handler)] { h(); });
    }
}

void CBaseDialog::keyPressEvent(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is OK and Escape is Cancel; both do nothing unless a dialog wants them to.
        e->accept();
        OnOK();
        return;
    case Qt::Key_Escape:
        e->accept();
        OnCancel();
        return;
    default:
        QDialog::keyPressEvent(e);
    }
}

void CBaseDialog::closeEvent(QCloseEvent* e)
{
    // Alt+F4, the task bar and the window manager's close all arrive here.
    e->ignore();
    if (isWindow()) {
        SysCommandClose();
    }
}

void CBaseDialog::dragEnterEvent(QDragEnterEvent* e)
{
    AcceptAsCopy(e);
}

void CBaseDialog::dragMoveEvent(QDragMoveEvent* e)
{
    AcceptAsCopy(e);
}

void CBaseDialog::dropEvent(QDropEvent* e)
{
    if (!AcceptAsCopy(e)) {
        return;
    }
    window()->raise();
    window()->activateWindow();
    OnDropFiles(LocalFilesOf(e->mimeData()), childAt(e->position().toPoint()));
}

void CBaseDialog::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_dragging = true;
        m_dragStartGlobal = e->globalPosition().toPoint();
        m_windowStart = window()->pos();
        e->accept();
        return;
    }
    QDialog::mousePressEvent(e);
}

void CBaseDialog::mouseMoveEvent(QMouseEvent* e)
{
    // Only a drag with the left button alone moves the window; a panel moves the window
    // it sits in.
    if (m_dragging && e->buttons() == Qt::LeftButton) {
        window()->move(m_windowStart + (e->globalPosition().toPoint() - m_dragStartGlobal));
        e->accept();
        return;
    }
    QDialog::mouseMoveEvent(e);
}

void CBaseDialog::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        m_dragging = false;
    }
    QDialog::mouseReleaseEvent(e);
}

void CBaseDialog::contextMenuEvent(QContextMenuEvent* e)
{
    if (!m_systemMenu) {
        QDialog::contextMenuEvent(e);
        return;
    }
    QMenu* menu = CreateSystemMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

bool CBaseDialog::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::ToolTip && watched->isWidgetType()) {
        // Each control's tip is its current text; an empty text shows no tip.
        auto* w = static_cast<QWidget*>(watched);
        const QString text = StripMnemonics(ControlText(w));
        auto* help = static_cast<QHelpEvent*>(e);
        if (text.isEmpty()) {
            QToolTip::hideText();
        } else {
            QToolTip::showText(help->globalPos(), text, w);
        }
        return true;
    }
    return QDialog::eventFilter(watched, e);
}

bool CBaseDialog::Build()
{
    const res::DlgTemplate* t = res::FindDialogTemplate(m_templateId);
    if (!t) {
        return false;
    }
    const QFont font = DialogFont(*t);
    setFont(font);
    m_units = CDialogUnits::ForFont(font);
    if (m_child) {
        resize(m_units.X(t->cx), m_units.Y(t->cy));
    } else {
        setFixedSize(m_units.X(t->cx), m_units.Y(t->cy));
    }
    for (const res::DlgItem& item : t->items) {
        QWidget* w = CreateControl(item);
        if (!w) {
            w = CreateStandardControl(item, this);
        } else if (w->parentWidget() != this) {
            w->setParent(this);
        }
        if (ControlText(w).isEmpty() && item.text && *item.text) {
            SetControlTextOf(w, QString::fromUtf8(item.text));
        }
        SetControlId(w, item.id);
        QRect r = m_units.Rect(item.x, item.y, item.cx, item.cy);
        if (item.kind == res::DlgKind::DropList) {
            // A drop-down list's template height includes its opened list.
            r.setHeight(w->sizeHint().height());
        }
        w->setGeometry(r);
        w->setVisible(!item.hidden);
        w->setEnabled(!item.disabled);
        w->installEventFilter(this);
        if (item.id != res::kNoId && !m_items.contains(item.id)) {
            m_items.insert(item.id, w);
        }
    }
    m_created = true;
    return true;
}

void CBaseDialog::InitDialogCommon()
{
    if (m_child) {
        setWindowFlags(Qt::Widget);   // no caption, no sizing frame
    }
    setWindowIcon(QIcon(QStringLiteral(":/bitmaps/128.png")));
    setAcceptDrops(true);
    // On a Japanese system the Cancel button says so in Japanese.
    if (IsJapaneseUi()) {
        if (QWidget* cancel = GetDlgItem(kIdCancel)) {
            SetControlTextOf(cancel, QStringLiteral("キャンセル"));
        }
    }
    OnInitDialog();
    ApplyTheme();
    QTimer::singleShot(0, this, [this] { OnAfterInit(); });
}

} // namespace clipwerk::gui
