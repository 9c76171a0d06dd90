#pragma once

#include "preview/PreviewWorker.h"
#include "preview/Waveform.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <thread>

#include <memory>
#include <string>
#include <vector>

class QLabel;
class QPushButton;

namespace clipwerk {
class CKeyFrameSlider;
}

namespace clipwerk::gui {

class CBaseExtract;
class CSectionListBox;

// The pictures of an extraction before it runs: the frame the output starts with (the key
// frame at or before the asked start), the last frame it holds, and a cursor that walks the
// file frame by frame or key frame by key frame over a slider marking every key frame. "Set
// start here" and "Set end here" fill the panel's time fields; typing in the fields moves the
// cursor and the pictures. Below them, the list of sections the panel's run writes when it
// holds any. Pictures are decoded off the interface thread.
class CPreviewWindow : public QWidget {
    Q_OBJECT
public:
    explicit CPreviewWindow(CBaseExtract& panel);
    ~CPreviewWindow() override;

    // Reads the panel's input again (another file was chosen).
    void Reload();

    CKeyFrameSlider* Slider() const { return m_slider; }
    CSectionListBox* SectionList() const { return m_sections; }
    QString StartCaption() const;
    QString EndCaption() const;
    QString CursorCaption() const;
    // Pictures shown so far, for tests: the frame each slot shows now (-1: none).
    int ShownFrame(preview::PictureSlot slot) const { return m_shown[static_cast<int>(slot)]; }

    void StepFrame(int delta);
    void StepKeyFrame(int delta);
    void SetStartHere();
    void SetEndHere();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void BuildLayout();
    void OnCursorMoved(int frame);
    void OnFieldsEdited(bool end);
    // The section the panel's fields give, by the cut rule: first frame (a key frame) and last.
    void UpdateSection(bool moveCursor, bool toEnd);
    void ShowResult(preview::CPictureResult result);
    void PlaceBesideMainWindow();
    // Sound-only inputs: the waveform read off the interface thread, then drawn over the
    // whole file (the cursor slot) and around the section's start and end.
    void StartReadingSound();
    void StopReadingSound();
    void ShowWaveform(preview::CWaveform waveform);
    void DrawSound(preview::PictureSlot slot, int64_t fromMs, int64_t toMs, int64_t markMs);
    int FrameAt(int64_t ms) const;
    int64_t TimeOf(int frame) const;

    CBaseExtract& m_panel;
    std::wstring m_input;
    std::unique_ptr<preview::CPreviewWorker> m_worker;
    std::vector<preview::CPacketInfo> m_packets;
    int64_t m_durationMs = 0;
    int64_t m_askedStartMs = 0;
    int m_first = 0;
    int m_last = -1;
    int m_shown[preview::kPictureSlots] = {-1, -1, -1};
    uint64_t m_latest[preview::kPictureSlots] = {};
    bool m_placed = false;
    bool m_sound = false;          // no picture: the positions are 10 ms steps of the sound
    preview::CWaveform m_waveform;
    std::thread m_soundReader;
    std::atomic<bool> m_stopSound{false};

    QLabel* m_pictures[preview::kPictureSlots] = {};
    QLabel* m_captions[preview::kPictureSlots] = {};
    CKeyFrameSlider* m_slider = nullptr;
    QLabel* m_message = nullptr;
    CSectionListBox* m_sections = nullptr;
};

} // namespace clipwerk::gui
