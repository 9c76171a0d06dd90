#include "PreviewWindow.h"

#include "BaseExtract.h"
#include "DialogBuilder.h"
#include "SectionListBox.h"
#include "controls/KeyFrameSlider.h"
#include "core/Texts.h"
#include "core/TimeFields.h"
#include "ops/CutPlan.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace clipwerk::gui {

namespace {

using preview::PictureSlot;

QString Text(const wchar_t* japanese, const wchar_t* english)
{
    return Qs(PickText(japanese, english));
}

QString Clock(int64_t ms)
{
    return Qs(ops::ClockText(ms));
}

} // namespace

CPreviewWindow::CPreviewWindow(CBaseExtract& panel) : QWidget(panel.window(), Qt::Window), m_panel(panel)
{
    setWindowTitle(Text(L"プレビュー - Clipwerk", L"Preview - Clipwerk"));
    BuildLayout();
    for (int field = 0; field < kTimeFieldCount; ++field) {
        if (auto* edit = panel.Item<QLineEdit>(GetTimeFieldRange(field).controlId)) {
            const bool end = field >= kEndHours;
            connect(edit, &QLineEdit::textChanged, this, [this, end] { OnFieldsEdited(end); });
        }
    }
    Reload();
}

CPreviewWindow::~CPreviewWindow()
{
    m_worker.reset();   // joins the decoder before the labels it reports to go
    StopReadingSound();
}

void CPreviewWindow::BuildLayout()
{
    auto* layout = new QVBoxLayout(this);
    auto* pictures = new QHBoxLayout;
    const QString titles[preview::kPictureSlots] = {
        Text(L"カーソル", L"Cursor"), Text(L"開始", L"Start"), Text(L"終了", L"End")};
    for (int slot = 0; slot < preview::kPictureSlots; ++slot) {
        auto* column = new QVBoxLayout;
        auto* title = new QLabel(titles[slot], this);
        m_pictures[slot] = new QLabel(this);
        m_pictures[slot]->setMinimumSize(slot == 0 ? 320 : 200, slot == 0 ? 240 : 150);
        m_pictures[slot]->setAlignment(Qt::AlignCenter);
        m_pictures[slot]->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        m_pictures[slot]->setStyleSheet(QStringLiteral("background: #202020; color: #e0e0e0;"));
        m_captions[slot] = new QLabel(this);
        m_captions[slot]->setWordWrap(true);
        column->addWidget(title);
        column->addWidget(m_pictures[slot], 1);
        column->addWidget(m_captions[slot]);
        pictures->addLayout(column, slot == 0 ? 2 : 1);
    }
    layout->addLayout(pictures, 1);

    m_slider = new CKeyFrameSlider(this);
    connect(m_slider, &QSlider::valueChanged, this, &CPreviewWindow::OnCursorMoved);
    layout->addWidget(m_slider);

    auto* buttons = new QHBoxLayout;
    auto add = [&](const QString& text, const QKeySequence& key, auto slot) {
        auto* button = new QPushButton(text, this);
        button->setToolTip(key.toString(QKeySequence::NativeText));
        connect(button, &QPushButton::clicked, this, slot);
        auto* shortcut = new QShortcut(key, this);
        connect(shortcut, &QShortcut::activated, this, slot);
        buttons->addWidget(button);
        return button;
    };
    add(Text(L"◀◀ キーフレーム", L"◀◀ Key frame"), QKeySequence(Qt::CTRL | Qt::Key_Left), [this] { StepKeyFrame(-1); });
    add(Text(L"◀ フレーム", L"◀ Frame"), QKeySequence(Qt::Key_Comma), [this] { StepFrame(-1); });
    add(Text(L"フレーム ▶", L"Frame ▶"), QKeySequence(Qt::Key_Period), [this] { StepFrame(1); });
    add(Text(L"キーフレーム ▶▶", L"Key frame ▶▶"), QKeySequence(Qt::CTRL | Qt::Key_Right), [this] { StepKeyFrame(1); });
    buttons->addStretch(1);
    add(Text(L"ここを開始に", L"Set start here"), QKeySequence(Qt::Key_I), [this] { SetStartHere(); });
    add(Text(L"ここを終了に", L"Set end here"), QKeySequence(Qt::Key_O), [this] { SetEndHere(); });
    layout->addLayout(buttons);

    m_message = new QLabel(this);
    m_message->setWordWrap(true);
    layout->addWidget(m_message);
    m_sections = new CSectionListBox(m_panel, this);
    layout->addWidget(m_sections);
    resize(900, 600);
}

void CPreviewWindow::Reload()
{
    m_worker.reset();
    StopReadingSound();
    m_packets.clear();
    m_sound = false;
    m_input = m_panel.InputPath();
    std::fill(std::begin(m_shown), std::end(m_shown), -1);
    for (QLabel* picture : m_pictures) {
        picture->clear();
    }
    m_slider->setEnabled(false);
    m_slider->SetKeyFrames({});
    std::unique_ptr<preview::CPacketSource> source;
    const int code = m_input.empty() ? preview::kNoVideo : preview::OpenPackets(m_input, source);
    if (code != 0 || source->Packets().empty()) {
        if (m_input.empty()) {
            m_message->setText(Text(L"入力ファイルを選んでください。", L"Choose an input file first."));
        } else {
            m_message->setText(Text(L"音声を読んでいます…", L"Reading the sound…"));
            StartReadingSound();
        }
        return;
    }
    m_packets = source->Packets();
    m_durationMs = source->DurationMs();
    QPointer<CPreviewWindow> self(this);
    m_worker = std::make_unique<preview::CPreviewWorker>(std::move(source), [self](preview::CPictureResult&& r) {
        QMetaObject::invokeMethod(self, [self, r = std::move(r)]() mutable {
            if (self) {
                self->ShowResult(std::move(r));
            }
        }, Qt::QueuedConnection);
    });
    std::vector<int> keys;
    for (size_t i = 0; i < m_packets.size(); ++i) {
        if (m_packets[i].key) {
            keys.push_back(static_cast<int>(i));
        }
    }
    m_slider->setEnabled(true);
    m_slider->blockSignals(true);
    m_slider->setRange(0, static_cast<int>(m_packets.size()) - 1);
    m_slider->setValue(0);
    m_slider->blockSignals(false);
    m_slider->SetKeyFrames(std::move(keys));
    m_message->setText(QString());
    UpdateSection(true, false);
}

void CPreviewWindow::StartReadingSound()
{
    m_stopSound = false;
    QPointer<CPreviewWindow> self(this);
    const std::wstring input = m_input;
    m_soundReader = std::thread([self, input, stop = &m_stopSound] {
        auto waveform = std::make_shared<preview::CWaveform>();
        const int code = preview::ReadWaveform(input, *waveform, [stop] { return stop->load(); });
        if (stop->load()) {
            return;
        }
        QMetaObject::invokeMethod(self, [self, waveform, code] {
            if (!self) {
                return;
            }
            if (code != 0) {
                self->m_message->setText(Text(L"このファイルには表示できる映像も音声もありません。",
                                              L"This file has no picture and no sound to show."));
                return;
            }
            self->ShowWaveform(std::move(*waveform));
        }, Qt::QueuedConnection);
    });
}

void CPreviewWindow::StopReadingSound()
{
    m_stopSound = true;
    if (m_soundReader.joinable()) {
        m_soundReader.join();
    }
}

void CPreviewWindow::ShowWaveform(preview::CWaveform waveform)
{
    m_waveform = std::move(waveform);
    m_sound = true;
    m_durationMs = m_waveform.durationMs;
    // One position every 10 ms, each a place a cut may start (the run then starts at the
    // sound frame or block that holds it).
    m_packets.resize(m_waveform.low.size());
    for (size_t i = 0; i < m_packets.size(); ++i) {
        m_packets[i] = {static_cast<int64_t>(i) * preview::CWaveform::kBinMs, true, false};
    }
    m_message->setText(Text(L"映像はありません: 音声の波形です。", L"No picture: the sound's waveform."));
    m_slider->setEnabled(!m_packets.empty());
    m_slider->blockSignals(true);
    m_slider->setRange(0, std::max(static_cast<int>(m_packets.size()) - 1, 0));
    m_slider->setValue(0);
    m_slider->blockSignals(false);
    UpdateSection(true, false);
}

void CPreviewWindow::DrawSound(preview::PictureSlot slot, int64_t fromMs, int64_t toMs, int64_t markMs)
{
    QLabel* label = m_pictures[static_cast<int>(slot)];
    const QSize size = label->size();
    if (size.width() < 4 || size.height() < 4 || toMs <= fromMs) {
        return;
    }
    QPixmap pixmap(size);
    pixmap.fill(QColor(0x20, 0x20, 0x20));
    QPainter painter(&pixmap);
    const auto x = [&](int64_t ms) {
        return static_cast<int>((ms - fromMs) * (size.width() - 1) / (toMs - fromMs));
    };
    if (m_first <= m_last) {
        const int left = x(TimeOf(m_first));
        const int right = x(TimeOf(m_last) + preview::CWaveform::kBinMs);
        painter.fillRect(QRect(left, 0, std::max(right - left, 1), size.height()), QColor(80, 140, 230, 90));
    }
    painter.setPen(QColor(0x60, 0xd0, 0x60));
    const int mid = size.height() / 2;
    const size_t bins = m_waveform.low.size();
    for (int px = 0; px < size.width(); ++px) {
        const int64_t a = fromMs + (toMs - fromMs) * px / size.width();
        const int64_t b = fromMs + (toMs - fromMs) * (px + 1) / size.width();
        float low = 0;
        float high = 0;
        for (int64_t bin = a / preview::CWaveform::kBinMs; bin <= b / preview::CWaveform::kBinMs; ++bin) {
            if (bin >= 0 && static_cast<size_t>(bin) < bins) {
                low = std::min(low, m_waveform.low[static_cast<size_t>(bin)]);
                high = std::max(high, m_waveform.high[static_cast<size_t>(bin)]);
            }
        }
        painter.drawLine(px, mid - static_cast<int>(high * static_cast<float>(mid)), px,
                         mid - static_cast<int>(low * static_cast<float>(mid)));
    }
    painter.setPen(QColor(0xff, 0xff, 0xff));
    painter.drawLine(x(markMs), 0, x(markMs), size.height());
    painter.end();
    label->setPixmap(pixmap);
    m_shown[static_cast<int>(slot)] = FrameAt(markMs);
}

int CPreviewWindow::FrameAt(int64_t ms) const
{
    return static_cast<int>(preview::PickFrame(m_packets, ms).frame);
}

int64_t CPreviewWindow::TimeOf(int frame) const
{
    return frame >= 0 && static_cast<size_t>(frame) < m_packets.size() ? m_packets[static_cast<size_t>(frame)].timeMs : 0;
}

void CPreviewWindow::UpdateSection(bool moveCursor, bool toEnd)
{
    if (m_packets.empty()) {
        return;
    }
    CExtractTimes times;
    if (!m_panel.PeekTimes(times)) {
        return;   // a field being typed that is not a time yet
    }
    m_askedStartMs = times.StartMs();
    const int64_t endMs = times.EndMs();
    // The output starts with the key frame at or before the start and holds every frame
    // that starts before the end.
    m_first = static_cast<int>(preview::PickFrame(m_packets, m_askedStartMs).key);
    const auto before = std::lower_bound(m_packets.begin(), m_packets.end(), endMs,
                                         [](const preview::CPacketInfo& p, int64_t t) { return p.timeMs < t; });
    m_last = endMs <= 0 || endMs >= m_durationMs ? static_cast<int>(m_packets.size()) - 1
                                                  : static_cast<int>(before - m_packets.begin()) - 1;
    m_slider->SetSection(m_first, m_last);
    if (m_last < m_first) {
        m_captions[1]->setText(Text(L"この区間にはフレームがありません。", L"The section holds no frame."));
        m_captions[2]->clear();
    } else {
        if (m_worker) {
            m_latest[1] = m_worker->Request(PictureSlot::Start, static_cast<size_t>(m_first));
            m_latest[2] = m_worker->Request(PictureSlot::End, static_cast<size_t>(m_last));
        } else if (m_sound) {
            // A second either side of each end of the section.
            const int64_t start = TimeOf(m_first);
            const int64_t end = TimeOf(m_last) + preview::CWaveform::kBinMs;
            DrawSound(PictureSlot::Start, start - 1000, start + 1000, start);
            DrawSound(PictureSlot::End, end - 1000, end + 1000, end);
        }
        m_captions[1]->setText(StartCaption());
        m_captions[2]->setText(EndCaption());
    }
    if (moveCursor) {
        const int target = toEnd ? std::max(m_last, 0) : m_first;
        if (m_slider->value() != target) {
            m_slider->setValue(target);
        } else {
            OnCursorMoved(target);
        }
    }
}

QString CPreviewWindow::StartCaption() const
{
    if (m_last < m_first) {
        return {};
    }
    if (m_sound) {
        // Sound is cut at its own frames or blocks: the run's plan says where.
        ops::CCutPlan plan;
        if (m_panel.PlanCut(plan) == 0) {
            return Qs(ops::DescribeCut(plan));
        }
        return Text(L"出力の開始: ", L"The output starts at ") + Clock(TimeOf(m_first));
    }
    const int64_t at = TimeOf(m_first);
    QString text = Text(L"出力はこのキーフレームから始まります: ", L"The output starts with this key frame: ") + Clock(at);
    if (at != m_askedStartMs) {
        text += Text(L"（指定 ", L" (asked ") + Clock(m_askedStartMs) + Text(L"）", L")");
    }
    return text;
}

QString CPreviewWindow::EndCaption() const
{
    if (m_last < m_first) {
        return {};
    }
    if (m_sound) {
        ops::CCutPlan plan;
        const int64_t end = m_panel.PlanCut(plan) == 0 ? plan.endMs : TimeOf(m_last) + preview::CWaveform::kBinMs;
        return Text(L"出力の終わり: ", L"The output ends at ") + Clock(end);
    }
    return Text(L"出力の最後のフレーム: ", L"The last frame the output holds: ") + Clock(TimeOf(m_last));
}

QString CPreviewWindow::CursorCaption() const
{
    const int frame = m_slider->value();
    if (m_packets.empty()) {
        return {};
    }
    if (m_sound) {
        return Clock(TimeOf(frame));
    }
    QString text = Clock(TimeOf(frame)) + Text(L"  フレーム ", L"  frame ") + QString::number(frame);
    if (m_packets[static_cast<size_t>(frame)].key) {
        text += Text(L"（キーフレーム）", L" (key frame)");
    }
    return text;
}

void CPreviewWindow::OnCursorMoved(int frame)
{
    if (m_worker) {
        m_latest[0] = m_worker->Request(PictureSlot::Cursor, static_cast<size_t>(frame));
    } else if (m_sound) {
        DrawSound(PictureSlot::Cursor, 0, std::max<int64_t>(m_durationMs, 1), TimeOf(frame));
    } else {
        return;
    }
    m_captions[0]->setText(CursorCaption());
}

void CPreviewWindow::OnFieldsEdited(bool end)
{
    if (m_panel.InputPath() != m_input) {
        Reload();
        return;
    }
    UpdateSection(true, end);
}

void CPreviewWindow::StepFrame(int delta)
{
    m_slider->setValue(std::clamp(m_slider->value() + delta, m_slider->minimum(), m_slider->maximum()));
}

void CPreviewWindow::StepKeyFrame(int delta)
{
    if (m_sound) {
        StepFrame(delta * static_cast<int>(1000 / preview::CWaveform::kBinMs));
        return;
    }
    const auto& keys = m_slider->KeyFrames();
    const int at = m_slider->value();
    if (delta > 0) {
        const auto next = std::upper_bound(keys.begin(), keys.end(), at);
        if (next != keys.end()) {
            m_slider->setValue(*next);
        }
    } else {
        const auto here = std::lower_bound(keys.begin(), keys.end(), at);
        if (here != keys.begin()) {
            m_slider->setValue(*(here - 1));
        }
    }
}

void CPreviewWindow::SetStartHere()
{
    if (!m_packets.empty()) {
        m_panel.SetTimeFieldsMs(false, TimeOf(m_slider->value()));
    }
}

void CPreviewWindow::SetEndHere()
{
    if (m_packets.empty()) {
        return;
    }
    // The end is exclusive: the cursor's frame is the last one kept.
    const int frame = m_slider->value();
    const bool last = static_cast<size_t>(frame) + 1 >= m_packets.size();
    m_panel.SetTimeFieldsMs(true, last ? m_durationMs : TimeOf(frame + 1));
}

void CPreviewWindow::ShowResult(preview::CPictureResult result)
{
    const int slot = static_cast<int>(result.slot);
    if (result.request != m_latest[slot]) {
        return;   // an answer to a question asked before the newest one
    }
    QLabel* label = m_pictures[slot];
    if (result.code == preview::kNoDecoder) {
        label->setText(Text(L"このコーデックは表示できません", L"No picture for this codec"));
        return;
    }
    if (result.code != 0) {
        label->setText(Text(L"このフレームは復号できません", L"This frame does not decode"));
        return;
    }
    const QImage image(result.picture.rgb.data(), result.picture.width, result.picture.height,
                       result.picture.width * 3, QImage::Format_RGB888);
    label->setPixmap(QPixmap::fromImage(image.copy()).scaled(label->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    m_shown[slot] = static_cast<int>(result.frame);
}

void CPreviewWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    if (!m_placed) {
        m_placed = true;
        PlaceBesideMainWindow();
    }
}

void CPreviewWindow::PlaceBesideMainWindow()
{
    const QWidget* main = m_panel.window();
    const QRect frame = main->frameGeometry();
    QRect target(frame.right() + 8, frame.top(), width(), height());
    if (const QScreen* screen = main->screen()) {
        const QRect area = screen->availableGeometry();
        if (target.right() > area.right()) {
            target.moveLeft(std::max(area.left(), frame.left() - width() - 8));
        }
        if (target.right() > area.right()) {
            target.moveLeft(std::max(area.left(), area.right() - width()));
        }
        target.moveTop(std::clamp(target.top(), area.top(), std::max(area.top(), area.bottom() - height())));
    }
    move(target.topLeft());
}

} // namespace clipwerk::gui
