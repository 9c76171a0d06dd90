#pragma once

#include "ArrayList.h"
#include "BaseDialog.h"

#include <QRect>

namespace clipwerk::gui {

// The owning list of a window's panels: creates them, stacks them in one rectangle and
// shows one of them at a time. Each operation returns the number of dialogs.
class CBaseDialogList : public CArrayList<CBaseDialog> {
public:
    // Creates every dialog (the first shown, the others hidden) and moves all of them to
    // the rectangle.
    int CreateAll(int left, int top, int right, int bottom, QWidget* parent);
    int MoveAll(const QRect& rect);
    // Hides every dialog, then shows this one and gives it the focus.
    int ShowOnly(CBaseDialog* dialog);
    int ShowIndex(int index);
    int HideAll();
};

} // namespace clipwerk::gui
