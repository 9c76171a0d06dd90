#pragma once

#include "BaseDialog.h"

#include <QColor>

#include <cstdint>

namespace clipwerk::gui {

// Colours are COLORREF values, 0x00BBGGRR.
QColor FromColorRef(uint32_t colorRef);
uint32_t ToColorRef(const QColor& c);
// The system's button-text colour as a COLORREF.
uint32_t SystemButtonTextColor();

// A dialog with a solid background colour; static texts, group boxes and read-only or
// disabled fields show their text in the text colour over that background.
class CBaseColorDialog : public CBaseDialog {
    Q_OBJECT
public:
    CBaseColorDialog(int templateId, QWidget* parent, uint32_t backColor, uint32_t textColor,
                     bool systemMenu, bool child);

    uint32_t BackColor() const { return m_backColor; }
    uint32_t TextColor() const { return m_textColor; }
    // Theming never paints over the colour.
    void ApplyTheme() override {}

protected:
    bool OnInitDialog() override;

private:
    uint32_t m_backColor;
    uint32_t m_textColor;
};

} // namespace clipwerk::gui
