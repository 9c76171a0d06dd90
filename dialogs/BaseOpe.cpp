#include "BaseOpe.h"

#include "core/ErrorCatalogue.h"
#include "io/FileIo.h"
#include "core/OutputTexts.h"
#include "core/Progress.h"
#include "core/Texts.h"
#include "ops/MediaInfo.h"
#ifdef CLIPWERK_HAVE_WMV
#include "wmv/DecCompWMV.h"
#endif
#include "UiServices.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QCoreApplication>
#include <QFileInfo>
#include <QProgressBar>
#include <QThread>

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace clipwerk::gui {
namespace {
constexpr uint32_t kNoticeHoldMs = 3000;
constexpr int kDropOfOtherFormat = 1351;

QString ContainerName(ops::Container kind)
{
    switch (kind) {
    case ops::Container::Avi: return QStringLiteral("AVI");
    case ops::Container::Wav: return QStringLiteral("WAV");
    case ops::Container::Asf: return QStringLiteral("Windows Media");
    case ops::Container::Flv: return QStringLiteral("FLV");
    case ops::Container::Mp4: return QStringLiteral("MP4/MOV");
    case ops::Container::Unknown: break;
    }
    return {};
}
} // namespace

CBaseOpe::CBaseOpe(int templateId, QWidget* parent, ColorRef backColor)
    : CBaseColorDialog(templateId, parent, backColor, SystemButtonTextColor(), true, true)
{
    m_outputPath.clear();
    m_idle.store(1);
}

CBaseOpe::~CBaseOpe() { WaitForWorker(); }

bool CBaseOpe::OnInitDialog()
{
    CBaseColorDialog::OnInitDialog();
    if (auto* stop = Item<QAbstractButton>(kIdStop)) {
        connect(stop, &QAbstractButton::clicked, this, [this] { OnStop(); });
    }
    // Every panel has this line free between its input and its output groups.
    m_facts = new QLabel(this);
    m_facts->setGeometry(Units().Rect(12, 88, 246, 8));
    m_facts->setFont(font());
    return true;
}

bool CBaseOpe::DoDataExchange(bool save)
{
    ExchangeText(save, kIdOutputPath, m_outputPath);
    if (!save) {
        ShowInputFacts();
    }
    return true;
}

QString CBaseOpe::InputFactsLine() const
{
    return m_factsLine;
}

QString CBaseOpe::InputFactsTip() const
{
    return m_facts ? m_facts->toolTip() : QString();
}

void CBaseOpe::ShowInputFacts()
{
    std::vector<std::wstring> inputs;
    for (const std::wstring& path : InputPaths()) {
        if (!path.empty()) {
            inputs.push_back(path);
        }
    }
    if (!m_facts || inputs == m_factsFor) {
        return;
    }
    m_factsFor = inputs;
    // A long join list is told by its first files; the line by the first one.
    constexpr size_t kToldFiles = 8;
    QString line;
    QStringList tip;
    for (size_t i = 0; i < inputs.size() && i < kToldFiles; ++i) {
        ops::CMediaInfo info;
        if (ops::ReadMediaInfo(inputs[i], info) != 0) {
            continue;   // the panel's own check says what is wrong with it
        }
        if (line.isEmpty()) {
            line = QString::fromStdString(ops::SummarizeMedia(info));
        }
        tip << Qs(io::ForDisplay(inputs[i])) + QStringLiteral(":");
        for (const ops::CStreamInfo& stream : info.streams) {
            tip << QStringLiteral("  ") + QString::fromStdString(ops::DescribeStream(stream));
        }
    }
    if (inputs.size() > 1 && !line.isEmpty()) {
        line = QString::number(inputs.size()) + Qs(PickText(L" ファイル、先頭: ", L" files, the first: ")) + line;
    }
    m_factsLine = line;
    m_facts->setText(m_facts->fontMetrics().elidedText(line, Qt::ElideRight, m_facts->width()));
    m_facts->setToolTip(tip.join(QLatin1Char('\n')));
}

void CBaseOpe::SetProgress(double percent)
{
    // The two source threads of a Windows Media union report at once. The one that finds
    // the throttle busy skips this update: the other is showing the progress already, and
    // its accumulate-and-restart must not be interleaved with a second one.
    std::unique_lock<std::mutex> lock(m_progressLock, std::try_to_lock);
    if (!lock.owns_lock() || !m_timer.IsDue()) {
        return;
    }
    // After Stop the bar and the status line keep what they showed when it was pressed,
    // also when a step that noticed Stop late still reports its progress.
    if (IsIdle()) {
        return;
    }
    const CProgressLine line = FormatProgress(percent, m_timer.GetTotal());
    ShowProgressLine(line.position, line.text);
    m_timer.Accumulate();
    PumpWindowMessages();
    m_timer.Restart();
}

void CBaseOpe::ShowError(const std::wstring& detail, int code)
{
    if (code == 0) {
        return;
    }
    // After Stop, or after a first error of the same run, nothing more is shown.
    int running = 0;
    if (!m_idle.compare_exchange_strong(running, 1)) {
        return;
    }
    ShowChoiceError(detail.empty() ? TakeOutputProblemDetail(m_runOutput) : detail, code);
}

void CBaseOpe::ShowChoiceError(const std::wstring& detail, int code)
{
    const CErrorPopupText popup = BuildErrorPopup(code, detail);
    if (!popup.show) {
        return;
    }
    OnGuiThread(
        [this, &popup] {
            ShowMessageBox({this, Qs(popup.caption), Qs(popup.boxText), BoxIcon::Error});
        },
        true);
}

void CBaseOpe::ShowWarning(const std::wstring& text)
{
    OnGuiThread([this, &text] { ShowMessageBox({this, QStringLiteral("Clipwerk"), Qs(text), BoxIcon::Warning}); },
                true);
}

bool CBaseOpe::AskOkCancel(const std::wstring& text)
{
    bool ok = false;
    OnGuiThread(
        [this, &text, &ok] {
            ok = AskOkCancelBox({this, QStringLiteral("Clipwerk"), Qs(text), BoxIcon::Information});
        },
        true);
    return ok;
}

void CBaseOpe::StartRun()
{
    OnGuiThread(
        [this] {
            m_refused = false;
            UpdateData(true);   // a field out of range has been reported; the run goes on
            for (const std::wstring& input : InputPaths()) {
                if (!input.empty() && !m_outputPath.empty() && io::SameFile(input, m_outputPath)) {
                    m_refused = true;
                    m_idle.store(1);
                    ShowMessageBox({this, QStringLiteral("Clipwerk"), Qs(LoadTextPair(ids::kOutputIsInput)),
                                    BoxIcon::Warning});
                    return;
                }
            }
            if (auto* bar = Item<QProgressBar>(kIdProgress)) {
                bar->setValue(0);
            }
            SetControlText(kIdStatus, QString::fromWCharArray(kStatusAtStart), false);
            m_idle.store(0);
            if (QWidget* stop = GetDlgItem(kIdStop)) {
                stop->setEnabled(true);
            }
            SetRunButtonsEnabled(false);
            m_timer.ClearTotal();
            m_timer.Restart();
            m_timer.SetInterval(kProgressIntervalMs);
            // The old output is not deleted here: the writer replaces it only when the new
            // file is complete, so a failed run leaves it as it was.
            NoteRunOutput(m_outputPath);
            m_stopped.store(false);
        },
        true);
    EndStopCheck();
    if (m_refused) {
        return; // no run: nothing to stop, and no FinishRun may follow
    }
    m_stopCheck = std::make_unique<io::CStopCheckScope>([this] {
        PumpWindowMessages();
        return IsIdle();
    });
    m_stopCheckThread = std::this_thread::get_id();
}

void CBaseOpe::EndStopCheck()
{
    if (!m_stopCheck) {
        return;
    }
    if (std::this_thread::get_id() == m_stopCheckThread) {
        m_stopCheck.reset();
        return;
    }
    OnGuiThread([this] { m_stopCheck.reset(); }, true);
}

bool CBaseOpe::TryStartRun()
{
    StartRun();
    return !m_refused;
}

void CBaseOpe::SetRunOutput(const std::wstring& path)
{
    OnGuiThread([this, &path] { NoteRunOutput(path); }, true);
}

void CBaseOpe::NoteRunOutput(const std::wstring& path)
{
    io::ForgetOutputFailure();
    m_runOutput = path;
    struct stat st {};
    const bool existed = !path.empty() && ::stat(io::WideToUtf8(path).c_str(), &st) == 0;
    m_outputDevice = existed ? st.st_dev : 0;
    m_outputInode = existed ? st.st_ino : 0;
}

void CBaseOpe::SetFactsLineRight(int right)
{
    if (m_facts) {
        m_facts->setGeometry(Units().Rect(12, 88, right - 12, 8));
    }
}

void CBaseOpe::SetDropFormats(std::vector<ops::Container> formats, const QString& word)
{
    m_dropFormats = std::move(formats);
    m_dropWord = word;
}

void CBaseOpe::OnDropFiles(const QStringList& files, QWidget* at)
{
    QWidget* outputField = GetDlgItem(kIdOutputPath);
    if (at && outputField && (at == outputField || outputField->isAncestorOf(at))) {
        if (!files.isEmpty()) {
            UpdateData(true);
            m_outputPath = Ws(files.front());
            m_replaceAgreed.clear();
            UpdateData(false);
        }
        return;
    }
    for (const QString& file : files) {
        const ops::Container kind = ops::SniffContainer(Ws(file));
        // A file whose first bytes name no container is left to the panel's reader, which
        // says what is wrong with it.
        if (kind == ops::Container::Unknown || m_dropFormats.empty() ||
            std::find(m_dropFormats.begin(), m_dropFormats.end(), kind) != m_dropFormats.end()) {
            OnDropFile(file);
            continue;
        }
        const QString name = Qs(io::ForDisplay(Ws(QFileInfo(file).fileName())));
        ShowChoiceError(Ws(Qs(LoadTextPair(ids::kDropOtherFormat)).arg(name, ContainerName(kind), m_dropWord)),
                        kDropOfOtherFormat);
    }
}

void CBaseOpe::WatchInputField(int id)
{
    auto* edit = Item<QLineEdit>(id);
    if (!edit) {
        return;
    }
    m_takenInputs.insert(id, edit->text());
    connect(edit, &QLineEdit::editingFinished, this, [this, id] {
        const QString typed = TypedInput(id);
        if (!typed.isEmpty()) {
            TakeTypedInput(id, typed);
        }
    });
}

void CBaseOpe::NoteInputsTaken()
{
    for (auto it = m_takenInputs.begin(); it != m_takenInputs.end(); ++it) {
        it.value() = ControlText(GetDlgItem(it.key()));
    }
}

void CBaseOpe::TakeTypedInput(int, const QString& path) { OnDropFile(path); }

QString CBaseOpe::TypedInput(int id) const
{
    const QString text = ControlText(GetDlgItem(id));
    if (text.isEmpty() || text == m_takenInputs.value(id)) {
        return {};
    }
    std::error_code ec;
    return std::filesystem::is_regular_file(io::WideToUtf8(Ws(text)), ec) ? text : QString();
}

void CBaseOpe::TakeTypedInputs()
{
    for (int id : m_takenInputs.keys()) {
        const QString typed = TypedInput(id);
        if (typed.isEmpty()) {
            continue;
        }
        QWidget* outputField = GetDlgItem(kIdOutputPath);
        const QString output = ControlText(outputField);
        TakeTypedInput(id, typed);
        if (!output.isEmpty()) {
            m_outputPath = Ws(output);
            SetControlTextOf(outputField, output);
        }
    }
}

bool CBaseOpe::ConfirmReplace()
{
    const std::wstring agreed = std::exchange(m_replaceAgreed, std::wstring());
    if (m_outputPath.empty() || m_outputPath == agreed) {
        return true;
    }
    namespace fs = std::filesystem;
    const fs::path existing(io::WideToUtf8(m_outputPath));
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(existing, ec);
    // Only a file (or a link) is replaced; anything else under the name is refused by the
    // writer with its own numbered box.
    if (!fs::is_regular_file(st) && !fs::is_symlink(st)) {
        return true;
    }
    return AskReplace(m_outputPath, 0);
}

bool CBaseOpe::AskReplace(const std::wstring& path, size_t others)
{
    namespace fs = std::filesystem;
    const fs::path existing(io::WideToUtf8(path));
    std::error_code ec;
    const fs::path folder = fs::absolute(existing, ec).parent_path();
    QString text = Qs(LoadTextPair(ids::kReplaceQuestion))
                       .arg(Qs(io::ForDisplay(io::Utf8ToWide(existing.filename().string()))),
                            Qs(io::ForDisplay(io::Utf8ToWide(folder.string()))));
    if (others > 0) {
        text += QLatin1Char('\n') + Qs(PickText(L"ほかに %1 個の出力ファイルも置き換えます。",
                                                L"%1 more of the outputs exist too and are replaced as well."))
                                       .arg(others);
    }
    return AskOkCancelBox({this, QStringLiteral("Clipwerk"), text, BoxIcon::Warning});
}

void CBaseOpe::FinishRun()
{
    EndStopCheck();
    OnGuiThread(
        [this] {
            if (m_idle.load() == 0) {
                if (auto* bar = Item<QProgressBar>(kIdProgress)) {
                    bar->setValue(100);
                }
                SetControlText(kIdStatus, QString::fromWCharArray(kStatusAtEnd), false);
            } else if (m_stopped.exchange(false)) {
                SetControlText(kIdStatus, Qs(StoppedText()), false);
            }
            m_idle.store(1);
            if (QWidget* stop = GetDlgItem(kIdStop)) {
                stop->setEnabled(false);
            }
            SetRunButtonsEnabled(true);
        },
        true);
}

void CBaseOpe::OnStop()
{
    int running = 0;
    if (m_idle.compare_exchange_strong(running, 1)) {
        m_stopped.store(true);
    }
    m_idle.store(1);
    if (QWidget* stop = GetDlgItem(kIdStop)) {
        stop->setEnabled(false);
    }
    SetRunButtonsEnabled(true);
}

int CBaseOpe::PumpWindowMessages()
{
    // A worker thread has no window queue of its own; its display updates are already on
    // their way to the window's thread.
    if (QThread::currentThread() != thread()) {
        return 0;
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return 0;
}

void CBaseOpe::BrowseInput(const QString& initialFile, const QString& filter,
                           const QString& defaultExt)
{
    const QStringList chosen =
        ChooseFiles({false, false, initialFile, filter + Qs(AllFilesFilter()), defaultExt,
                     ChooserKey(this, "Input"), {}});
    if (!chosen.isEmpty()) {
        OnDropFile(chosen.front());
    }
}

void CBaseOpe::BrowseOutput(const QString& filter, const QString& defaultExt)
{
    UpdateData(true);
    const QStringList chosen = ChooseFiles({true, false, Qs(m_outputPath), filter, defaultExt, ChooserKey(this, "Output"), {}});
    if (!chosen.isEmpty()) {
        m_outputPath = Ws(chosen.front());
        // The save chooser asks before it returns a file that exists.
        m_replaceAgreed = QFileInfo::exists(chosen.front()) ? m_outputPath : std::wstring();
    }
    UpdateData(false);
}

int CBaseOpe::DeleteIfExists(const std::wstring& path)
{
    namespace fs = std::filesystem;
    if (path.empty()) {
        return 0;
    }
    const fs::path p(io::WideToUtf8(path));
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(p, ec);
    if (ec || !fs::exists(st)) {
        return 0;
    }
    if (!fs::is_regular_file(st) && !fs::is_symlink(st)) {
        return 1;   // never a folder, a device, a pipe or a socket
    }
    if (!fs::is_symlink(st)) {
        // The read-only attribute of the file's own permissions is cleared first.
        fs::permissions(p, fs::perms::owner_write, fs::perm_options::add, ec);
    }
    ec.clear();
    return fs::remove(p, ec) && !ec ? 0 : 1;
}

void CBaseOpe::StartWorker(std::function<void()> work)
{
    WaitForWorker();
    m_workerBusy.store(true);
    m_worker = std::thread([this, work = std::move(work)] {
        work();
        m_workerBusy.store(false);
    });
}

void CBaseOpe::WaitForWorker()
{
    if (!m_worker.joinable()) {
        return;
    }
    // The worker may be waiting for the window (error box, FinishRun): keep serving it.
    while (m_workerBusy.load()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    m_worker.join();
}

void CBaseOpe::OnGuiThread(const std::function<void()>& f, bool wait)
{
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    if (wait) {
        QMetaObject::invokeMethod(this, [&f] { f(); }, Qt::BlockingQueuedConnection);
    } else {
        QMetaObject::invokeMethod(this, f, Qt::QueuedConnection);
    }
}

void CBaseOpe::SetRunButtonsEnabled(bool enabled)
{
    for (int id : {kIdRun, kIdRunVideo, kIdRunAudio}) {
        if (QWidget* w = GetDlgItem(id)) {
            w->setEnabled(enabled);
        }
    }
    for (const QPointer<QWidget>& button : m_runButtons) {
        if (button) {
            button->setEnabled(enabled);
        }
    }
}

void CBaseOpe::AddRunButton(QWidget* button)
{
    m_runButtons.emplace_back(button);
}

void CBaseOpe::SetPairText(int controlId, int japaneseId)
{
    SetControlText(controlId, Qs(LoadTextPair(japaneseId)), false);
}

void CBaseOpe::SetCaptionWithWord(int controlId, int japaneseId, const QString& word)
{
    // Grown to its text: the dialog font here is wider than the one the template was drawn
    // for, and a caption must not lose its format word.
    SetControlText(controlId,
                   Qs(LoadTextPair(japaneseId)) + QLatin1Char('[') + word + QLatin1Char(']'), true);
}

void CBaseOpe::ShowProgressLine(int position, const std::wstring& text)
{
    OnGuiThread(
        [this, position, text] {
            if (auto* bar = Item<QProgressBar>(kIdProgress)) {
                bar->setValue(position);
            }
            if (m_noticeShown && TimeGetTime() - m_noticeTick < kNoticeHoldMs) {
                return;
            }
            m_noticeShown = false;
            SetControlText(kIdStatus, Qs(text), false);
        },
        false);
}

std::wstring CBaseOpe::StoppedText() const
{
    struct stat st {};
    if (m_runOutput.empty() || ::stat(io::WideToUtf8(m_runOutput).c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        (st.st_dev == m_outputDevice && st.st_ino == m_outputInode)) {
        return LoadTextPair(ids::kStoppedNothing);
    }
    // The output's own readers say how far it reaches.
    double start = 0;
    double duration = -1;
#ifdef CLIPWERK_HAVE_WMV
    if (ops::SniffContainer(m_runOutput) == ops::Container::Asf) {
        // The header has the play duration; the samples need not all be read for it.
        wmv::CDecCompWMV reader;
        if (reader.Open(m_runOutput, 0, 0xFFFFFFFFFFFFFFFFull) == 0) {
            duration = static_cast<double>(reader.GetDuration()) / 1e7;
            reader.Close();
        }
    } else
#endif
    {
        ops::CMediaInfo info;
        if (ops::ReadMediaInfo(m_runOutput, info) == 0) {
            start = std::max(info.startSeconds, 0.0);
            duration = info.durationSeconds;
        }
    }
    if (duration < 0) {
        return LoadTextPair(ids::kStoppedUnknown);
    }
    return Qs(LoadTextPair(ids::kStoppedHolds))
        .arg(Qs(FormatTimeOfFile(start)), Qs(FormatTimeOfFile(start + duration)))
        .toStdWString();
}

void CBaseOpe::ShowNotice(const QString& text)
{
    OnGuiThread(
        [this, text] {
            m_noticeShown = true;
            m_noticeTick = TimeGetTime();
            SetControlText(kIdStatus, text, false);
        },
        true);
}

} // namespace clipwerk::gui
