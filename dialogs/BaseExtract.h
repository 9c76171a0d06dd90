#pragma once

#include "BaseOpe.h"
#include "core/TimeFields.h"

namespace clipwerk::gui {

// Section extraction: one input and a time range in eight fields (start and end as hours,
// minutes, seconds, milliseconds), 1081 to 1088.
class CBaseExtract : public CBaseOpe {
    Q_OBJECT
public:
    CBaseExtract(QWidget* parent, ColorRef backColor);

    // The input proposes name + "_extr" + its extension as output.
    void OnDropFile(const QString& path) override;
    void SetFormatWords(const QString& inputWord, const QString& outputWord);

    std::vector<std::wstring> InputPaths() const override { return {m_inputPath}; }
    const std::wstring& InputPath() const { return m_inputPath; }
    // The eight values as last exchanged with the fields.
    const CExtractTimes& Times() const { return m_times; }
    void SetTimes(const CExtractTimes& times) { m_times = times; }
    // Sets the start (or end) fields to a time in seconds: whole hours, minutes and
    // seconds, and the milliseconds of the truncated time. Not shown until UpdateData(false).
    void SetTimeFields(bool end, double seconds);
    void ClearTimeFields(bool end);

protected:
    bool OnInitDialog() override;
    // A field outside its range shows the range message, takes the focus, and ends the
    // exchange; the values of the fields before it have been taken.
    bool DoDataExchange(bool save) override;

    std::wstring m_inputPath;
    CExtractTimes m_times;
};

} // namespace clipwerk::gui
