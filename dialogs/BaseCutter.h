#pragma once

#include "BaseOpe.h"

namespace clipwerk::gui {

// Separation: one input movie, written out as its video part or its sound part.
class CBaseCutter : public CBaseOpe {
    Q_OBJECT
public:
    CBaseCutter(QWidget* parent, ColorRef backColor);

    // The input proposes name + "_cut" + its extension as output.
    void OnDropFile(const QString& path) override;
    std::vector<std::wstring> InputPaths() const override { return {m_inputPath}; }
    const std::wstring& InputPath() const { return m_inputPath; }

    // "Input Src[word]" and "Output Dst[word]".
    void SetFormatWords(const QString& inputWord, const QString& outputWord);

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool save) override;

    std::wstring m_inputPath;
};

} // namespace clipwerk::gui
