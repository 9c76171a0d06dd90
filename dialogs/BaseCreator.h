#pragma once

#include "BaseOpe.h"

namespace clipwerk::gui {

// Union: the video of one input and the sound of another, combined into one movie.
class CBaseCreator : public CBaseOpe {
    Q_OBJECT
public:
    CBaseCreator(QWidget* parent, ColorRef backColor);

    // A file with the sound extension (any case) becomes the sound input and changes
    // nothing else; any other file becomes the video input and proposes
    // name + "_comb" + outputExt.
    void AssignFile(const QString& path, const QString& outputExt, const QString& soundExt);
    // The sources' chooser; a video choice goes through OnDropFile (so the union rule
    // applies), a sound choice becomes the sound input directly.
    void BrowseSource(const QString& initialFile, const QString& filter, const QString& defaultExt,
                      bool isVideo);
    void SetFormatWords(const QString& videoWord, const QString& soundWord, const QString& outputWord);

    std::vector<std::wstring> InputPaths() const override { return {m_videoPath, m_soundPath}; }
    const std::wstring& VideoPath() const { return m_videoPath; }
    const std::wstring& SoundPath() const { return m_soundPath; }

protected:
    bool OnInitDialog() override;
    bool DoDataExchange(bool save) override;

    std::wstring m_videoPath;
    std::wstring m_soundPath;
};

} // namespace clipwerk::gui
