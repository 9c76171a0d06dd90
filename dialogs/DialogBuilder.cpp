#include "DialogBuilder.h"

#include "controls/BmpColorBtn.h"
#include "controls/DragListBoxEx.h"
#include "controls/NumberEditBox.h"
#include "controls/TitleBar.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVariant>

namespace clipwerk::gui {
namespace {

constexpr const char* kIdProperty = "clipwerkControlId";
constexpr const char* kTextProperty = "clipwerkWindowText";
constexpr const char* kFallbackFace = "Noto Sans CJK JP";

int MulDivRound(int value, int mul, int div)
{
    const long long p = static_cast<long long>(value) * mul;
    return static_cast<int>(p >= 0 ? (p + div / 2) / div : -((-p + div / 2) / div));
}

} // namespace

QFont DialogFont(const res::DlgTemplate& t)
{
    const QString face = QString::fromUtf8(t.font);
    QFont font(QFontDatabase::hasFamily(face) ? face : QString::fromLatin1(kFallbackFace));
    font.setPointSize(t.pointSize);
    return font;
}

CDialogUnits CDialogUnits::ForFont(const QFont& font)
{
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    CDialogUnits u;
    u.baseX = (width / 26 + 1) / 2;   // average of the 52 letters, rounded
    u.baseY = fm.height();
    return u;
}

int CDialogUnits::X(int dlu) const { return MulDivRound(dlu, baseX, 4); }
int CDialogUnits::Y(int dlu) const { return MulDivRound(dlu, baseY, 8); }

QRect CDialogUnits::Rect(int x, int y, int cx, int cy) const
{
    return QRect(X(x), Y(y), X(cx), Y(cy));
}

int ControlId(const QWidget* w)
{
    const QVariant v = w ? w->property(kIdProperty) : QVariant();
    return v.isValid() ? v.toInt() : res::kNoId;
}

void SetControlId(QWidget* w, int id) { w->setProperty(kIdProperty, id); }

QString StripMnemonics(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

QString ControlText(const QWidget* w)
{
    if (!w) {
        return {};
    }
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        return e->text();
    }
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        return c->currentText();
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        return b->text();
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        return g->title();
    }
    const QVariant v = w->property(kTextProperty);
    return v.isValid() ? v.toString() : w->windowTitle();
}

void SetControlTextOf(QWidget* w, const QString& text)
{
    if (auto* e = qobject_cast<QLineEdit*>(w)) {
        e->setText(text);
    } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        b->setText(text);
    } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
        g->setTitle(text);
    } else if (auto* l = qobject_cast<QLabel*>(w)) {
        // A static shows "&&" as one ampersand and hides single mnemonic marks.
        w->setProperty(kTextProperty, text);
        l->setText(StripMnemonics(text));
    } else {
        w->setProperty(kTextProperty, text);
        w->setWindowTitle(text);
    }
}

QWidget* CreateStandardControl(const res::DlgItem& item, QWidget* parent)
{
    using K = res::DlgKind;
    const QString text = QString::fromUtf8(item.text);
    QWidget* w = nullptr;
    switch (item.kind) {
    case K::Static:
    case K::StaticRight:
    case K::StaticCenter: {
        auto* l = new QLabel(parent);
        l->setTextFormat(Qt::PlainText);
        const Qt::Alignment h = item.kind == K::StaticRight    ? Qt::AlignRight
                                : item.kind == K::StaticCenter ? Qt::AlignHCenter
                                                               : Qt::AlignLeft;
        l->setAlignment(h | Qt::AlignTop);
        // Left-aligned statics wrap at word boundaries, as the template format defines.
        l->setWordWrap(item.kind == K::Static);
        w = l;
        break;
    }
    case K::Group:
        w = new QGroupBox(parent);
        break;
    case K::Edit:
    case K::NumberEdit:
    case K::EditReadOnly: {
        QLineEdit* e = item.kind == K::NumberEdit ? new CNumberEditBox(parent) : new QLineEdit(parent);
        e->setReadOnly(item.kind == K::EditReadOnly);
        e->setAcceptDrops(false);   // files dropped on a field belong to the dialog
        w = e;
        break;
    }
    case K::Button:
    case K::TitleBar:
    case K::BitmapButton:
    case K::LinkButton:
    case K::IconButton: {
        QPushButton* b = item.kind == K::TitleBar       ? new CTitleBar(parent)
                         : item.kind == K::BitmapButton ? new CBmpColorBtn(parent)
                                                        : new QPushButton(parent);
        // Enter never clicks a button: the program's dialogs ignore Enter.
        b->setAutoDefault(false);
        b->setDefault(false);
        w = b;
        break;
    }
    case K::FileList:
        w = new CDragListBoxEx(parent);
        break;
    case K::DropList:
        w = new QComboBox(parent);
        break;
    case K::Progress: {
        auto* p = new QProgressBar(parent);
        p->setRange(0, 100);
        p->setValue(0);
        p->setTextVisible(false);
        w = p;
        break;
    }
    }
    SetControlTextOf(w, text);
    return w;
}

} // namespace clipwerk::gui
