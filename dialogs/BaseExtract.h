#pragma once

#include "BaseOpe.h"
#include "core/TimeFields.h"

#include <QPointer>

class QPushButton;

namespace clipwerk::gui {

class CPreviewWindow;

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
    // The start (or end) fields set to a time in milliseconds and shown at once; the other
    // fields keep what is typed in them.
    void SetTimeFieldsMs(bool end, int64_t ms);
    // The eight fields as typed, without a word to the user; false while one is no valid
    // value (the run's exchange then says why).
    bool PeekTimes(CExtractTimes& times) const;

    // The preview of the section, opened by "Preview" (Alt+P).
    void OpenPreview();
    CPreviewWindow* Preview() const;

protected:
    bool OnInitDialog() override;
    // A field outside its range shows the range message, takes the focus, and ends the
    // exchange; the values of the fields before it have been taken.
    bool DoDataExchange(bool save) override;

    std::wstring m_inputPath;
    CExtractTimes m_times;

private:
    void ShowTimeField(int field);

    QPushButton* m_previewButton = nullptr;
    QPointer<CPreviewWindow> m_preview;
};

} // namespace clipwerk::gui
