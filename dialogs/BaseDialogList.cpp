#include "BaseDialogList.h"

namespace clipwerk::gui {

int CBaseDialogList::CreateAll(int left, int top, int right, int bottom, QWidget* parent)
{
    for (int i = 0; i < GetCount(); ++i) {
        CBaseDialog* d = GetAt(i);
        d->CreatePanel(parent);
        d->setVisible(i == 0);
    }
    MoveAll(QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)));
    return GetCount();
}

int CBaseDialogList::MoveAll(const QRect& rect)
{
    for (CBaseDialog* d : m_items) {
        d->setGeometry(rect);
        d->Repaint();
    }
    return GetCount();
}

int CBaseDialogList::ShowOnly(CBaseDialog* dialog)
{
    HideAll();
    if (dialog) {
        dialog->show();
        dialog->setFocus();
    }
    return GetCount();
}

int CBaseDialogList::ShowIndex(int index)
{
    for (int i = 0; i < GetCount(); ++i) {
        GetAt(i)->setVisible(i == index);
    }
    return GetCount();
}

int CBaseDialogList::HideAll()
{
    for (CBaseDialog* d : m_items) {
        d->hide();
    }
    return GetCount();
}

} // namespace clipwerk::gui
