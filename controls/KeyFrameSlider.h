#pragma once

#include <QSlider>

#include <vector>

namespace clipwerk {

// A horizontal slider over a file's frames that marks every key frame with a tick under the
// groove and the chosen section with a band over it. Values are frame numbers.
class CKeyFrameSlider : public QSlider {
    Q_OBJECT
public:
    explicit CKeyFrameSlider(QWidget* parent = nullptr);

    void SetKeyFrames(std::vector<int> frames);
    const std::vector<int>& KeyFrames() const { return m_keys; }
    // The section's first and last frame; a band is drawn only for first <= last.
    void SetSection(int first, int last);
    int SectionFirst() const { return m_first; }
    int SectionLast() const { return m_last; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The x of a frame's position along the groove.
    int XOf(int frame) const;

    std::vector<int> m_keys;
    int m_first = 0;
    int m_last = -1;
};

} // namespace clipwerk
