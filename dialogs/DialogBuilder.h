#pragma once

#include "resources/DialogTemplates.h"

#include <QFont>
#include <QRect>
#include <QString>

#include <string>

class QWidget;

// Lays out a dialog template with real widgets: the template's dialog units become pixels
// through the dialog font, the way the template format defines them.
namespace clipwerk::gui {

inline QString Qs(const std::wstring& s) { return QString::fromStdWString(s); }
inline std::wstring Ws(const QString& s) { return s.toStdWString(); }

// The font a template names, or a Japanese-capable sans of the same size where that face
// does not exist.
QFont DialogFont(const res::DlgTemplate& t);

struct CDialogUnits {
    int baseX = 0;   // average character width in pixels
    int baseY = 0;   // character height in pixels

    static CDialogUnits ForFont(const QFont& font);
    int X(int dlu) const;   // horizontal dialog units to pixels, rounded
    int Y(int dlu) const;   // vertical dialog units to pixels, rounded
    QRect Rect(int x, int y, int cx, int cy) const;
};

// The control ID a widget was created for (-1 for none).
int ControlId(const QWidget* w);
void SetControlId(QWidget* w, int id);

// A control's own text as a window text: "&" marks mnemonics, "&&" is one ampersand.
QString ControlText(const QWidget* w);
void SetControlTextOf(QWidget* w, const QString& text);
// "Stop(&S)" -> "Stop(S)", "Drag && Drop" -> "Drag & Drop".
QString StripMnemonics(const QString& text);

// The widget for one template row; kinds without a dedicated class get the closest
// standard widget.
QWidget* CreateStandardControl(const res::DlgItem& item, QWidget* parent);

} // namespace clipwerk::gui
