// The window stays alive while it encrypts, decrypts and downloads: the work
// runs off its thread, a progress dialog shows with Cancel, and Cancel at any
// point leaves nothing behind and says nothing. Real keys, files and HTTP
// server; the worker is held at known points through the task hook.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <gtest/gtest.h>

#include "services/LongTask.h"
#include "app/PelsundDlg.h"
#include "app/SingleInstance.h"
#include "net/NetSettings.h"
#include "res/StringTable.h"
#include "tests/servers/TestServers.h"
#include "tests/support/TaskGate.h"
#include "tests/ui/ShellTestSupport.h"
#include "ui/DialogSupport.h"
#include "ui/TaskProgressDlg.h"
#include "util/FileUtil.h"

namespace {

using namespace std::chrono_literals;

// Drives the main window's encrypt, decrypt and key-download commands against a local HTTP server
// and real key files, and checks that a progress dialog appears only for slow work, keeps the
// window painting, and on Cancel leaves no output or temporary file and shows no message. SetUp
// installs a prompter that feeds scripted file names and answers and records the thread of each
// file dialog. It also shortens the progress delay and network time-outs and starts the server
// with a key and a stalling URL. Each test holds the worker with a CTaskGate, handles the modal
// dialog in a CScopedModalDriver callback, clicks Cancel before it releases the gate, and compares
// the folder listing with one taken beforehand. Row names the list rows in the order SetUp adds
// the destinations.
enum Row { kMine, kStalled };

// Notes the thread every file dialog was asked on.
class CThreadNotingPrompter : public CScriptedPrompter {
public:
    // Records the calling thread before delegating, so TearDown can check afterwards that no file
    // dialog ran off the application thread.
    bool RunFileDialog(QWidget* owner, const FileDialogSpec& spec, QString& path) override
    {
        threads.push_back(QThread::currentThread());
        return CScriptedPrompter::RunFileDialog(owner, spec, path);
    }
    // One entry per file dialog in call order; an encryption followed by a decryption adds four,
    // two per command.
    std::vector<QThread*> threads;
};

class CPaintCounter : public QObject {
public:
    // Counts paint events on the watched object and returns false so the paint still goes through.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == QEvent::Paint)
            ++paints;
        return false;
    }
    int paints = 0;
};

// Labels are found by an object name equal to the decimal id; a missing label yields an empty
// string, so the caller's comparison fails instead of crashing.
QString LabelText(QDialog& dialog, int id)
{
    auto* label = dialog.findChild<QLabel*>(QString::number(id));
    return label ? label->text() : QString();
}

void ClickCancel(QDialog& dialog)
{
    // Finds the Cancel button by its numeric object name and clicks it, as the user would.
    dialog.findChild<QPushButton*>(QString::number(CTaskProgressDlg::IdCancel))->click();
}

// Expected window titles per task kind; Download breaks out of the switch to the final return, so
// every kind yields a title.
QString Caption(TaskKind kind)
{
    switch (kind) {
    case TaskKind::Encrypt: return "暗号化中";
    case TaskKind::Decrypt: return "復号化中";
    case TaskKind::Publish: return "公開しています";
    case TaskKind::Download: break;
    }
    return "公開鍵をダウンロードしています";
}

// The progress dialog of another stage (the download before an encryption)
// is let through: true when it was one.
bool LetThroughOtherThan(TaskKind kind, QDialog& dialog)
{
    // The dialog of the kind under test is not let through; the caller handles it.
    if (dialog.windowTitle() == Caption(kind))
        return false;
    // Waits up to 20 s for the other stage's dialog to close on its own, such as the key download
    // that runs before an encryption.
    EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }, 20000));
    return true;
}

class ProgressCommandsTest : public ::testing::Test, public ShellFixture {
protected:
    void SetUp() override
    {
        SetPrompter(&prompter);
        // A 20 ms delay makes the progress dialog appear almost at once; tests that want no dialog
        // raise it to an hour.
        SetProgressDelay(20ms);
        // Short time-outs let the stalled download end within a few seconds after it is abandoned.
        SetNetTimeouts({2s, 2s});
        const std::string www = data.Path("www");
        ASSERT_TRUE(EnsureFolder(www));
        InstallFixtureKeyPair("rsa2048-a.pem", "mine", www + "/mine.key");
        ASSERT_TRUE(server.Start(www));
        // Headers and a few bytes, then nothing until the stall time-out.
        AddDestinations({{"me", server.Url("mine.key")}, {"stalled", server.Url("_stall/100")}});
        PinPublicKeyFile(server.Url("mine.key"), www + "/mine.key");
    }

    void TearDown() override
    {
        // A cancelled task can still be running (the stalled transfer), so it must finish before
        // the next test; the delay goes back to 500 ms afterwards.
        EXPECT_TRUE(WaitForAbandonedTasks(30s));
        SetProgressDelay(500ms);
        ClearNetTimeouts();
        SetTaskThreadsFailForTest(false);
        for (QThread* thread : prompter.threads)
            EXPECT_EQ(thread, QApplication::instance()->thread()) << "a file dialog off the window's thread";
    }

    // Random-looking bytes, several batches of chunks.
    std::string MakeSource(const std::string& name, size_t size)
    {
        std::string bytes(size, '\0');
        // Xorshift with a fixed nonzero seed: the same bytes every run, and a zero seed would
        // produce only zeros.
        uint32_t x = 2463534242u;
        for (char& c : bytes) {
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            // Only the low 8 bits of each state are kept.
            c = static_cast<char>(x);
        }
        WriteFileBytes(data.Path(name), bytes);
        return data.Path(name);
    }

    void Encrypt(int row, const std::string& source, const std::string& target)
    {
        // The selected row picks the destination whose key is used.
        Window().List()->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        // The first name answers the open dialog for the source, the second the save dialog for
        // the container.
        prompter.SetNextFileName(QString::fromStdString(source));
        prompter.SetNextFileName(QString::fromStdString(target));
        QTest::mouseClick(Window().Button(CPelsundDlg::IdEncrypt), Qt::LeftButton);
    }

    void Decrypt(const std::string& container, const std::string& output)
    {
        prompter.SetNextFileName(QString::fromStdString(container));
        prompter.SetNextFileName(QString::fromStdString(output));
        // Triggers every command-menu action whose data is CmdDecrypt.
        for (QAction* action : Window().CommandMenu()->actions())
            if (action->data().toInt() == CPelsundDlg::CmdDecrypt)
                action->trigger();
    }

    // A container of source made without any dialog showing.
    std::string MakeContainer(const std::string& source, const std::string& container)
    {
        // With an hour's delay the encryption finishes before any progress dialog could show; the
        // short delay comes back right after.
        SetProgressDelay(std::chrono::hours(1));
        Encrypt(kMine, source, container);
        SetProgressDelay(20ms);
        EXPECT_TRUE(prompter.messages.empty());
        EXPECT_TRUE(IsRegularFile(container));
        // Clears the recorded dialogs so a later decryption counts only its own.
        prompter.fileDialogs.clear();
        return container;
    }

    std::vector<std::string> Listing() const
    {
        // Sorted so the comparison does not depend on the order the folder is read in.
        std::vector<std::string> names = FileNamesIn(data.Root());
        std::sort(names.begin(), names.end());
        return names;
    }

    CThreadNotingPrompter prompter;
    CHttpTestServer server;

};

TEST_F(ProgressCommandsTest, TheWindowPaintsAndComesForwardWhileTheProgressDialogRuns)
{
    // 1 << 20 is 1,048,576 bytes, which the dialog shows as "1.00 MiB".
    const std::string source = MakeSource("report.docx", 1 << 20);
    const std::vector<std::string> before = Listing();
    // Holds the encryption worker at its start, so the dialog stays up with 0 bytes done.
    CTaskGate gate(TaskKind::Encrypt, TaskHookPoint::Start);
    CPaintCounter paints;
    Window().installEventFilter(&paints);
    // A separate window to take activation away from the program.
    QWidget other;
    int shown = 0;
    CScopedModalDriver driver([&](QDialog& dialog) {
        if (LetThroughOtherThan(TaskKind::Encrypt, dialog))
            return dialog.result();
        ++shown;
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
        EXPECT_EQ(dialog.windowTitle(), "暗号化中");
        EXPECT_EQ(LabelText(dialog, CTaskProgressDlg::IdSubject), "report.docx");
        // Nothing has been read yet because the worker is held at Start, hence 0 bytes and 0%.
        EXPECT_EQ(LabelText(dialog, CTaskProgressDlg::IdBytes), "0 バイト / 1.00 MiB (0%)");
        EXPECT_EQ(dialog.parentWidget(), &Window());
        EXPECT_EQ(Window().FrontWindow(), &dialog);

        // The window below still paints.
        const int paintsBefore = paints.paints;
        Window().update();
        EXPECT_TRUE(WaitFor([&] { return paints.paints > paintsBefore; }));

        // A second start of the program brings the progress dialog forward.
        other.show();
        other.activateWindow();
        EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &other; }));
        // Posting kBringForwardEvent to the window stands for a second start of the program.
        QCoreApplication::postEvent(&Window(), new QEvent(static_cast<QEvent::Type>(kBringForwardEvent)));
        EXPECT_TRUE(WaitFor([&] { return QApplication::activeWindow() == &dialog; }));

        // Cancel comes before Release so the worker sees the cancellation as soon as it resumes.
        ClickCancel(dialog);
        gate.Release();
        EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
        return dialog.result();
    });
    Encrypt(kMine, source, data.Path("report.enj"));
    Window().removeEventFilter(&paints);

    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(prompter.messages.empty());
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(data.TempFileCount(), 0);
    // With the dialog gone, the window itself is in front again.
    EXPECT_EQ(Window().FrontWindow(), &Window());
}

TEST_F(ProgressCommandsTest, EscapeWhileAJobRunsAsksBeforeItEndsTheWindow)
{
    const std::string source = MakeSource("report.docx", 1 << 20);
    const std::vector<std::string> before = Listing();
    CTaskGate gate(TaskKind::Encrypt, TaskHookPoint::Start);
    bool visibleAfterNo = false;
    CScopedModalDriver driver([&](QDialog& dialog) {
        if (LetThroughOtherThan(TaskKind::Encrypt, dialog))
            return dialog.result();
        // The Escape key is pressed only once the worker is known to be held.
        EXPECT_TRUE(WaitFor([&] { return gate.Reached(); }));
        // No: the job and the window go on.
        prompter.SetNextAnswer(MsgResult::No);
        QTest::keyClick(&Window(), Qt::Key_Escape);
        // Sampled right after the first Escape, before the second one can end anything.
        visibleAfterNo = Window().isVisible() && dialog.isVisible();
        // Yes: the job is cancelled and the window ends.
        prompter.SetNextAnswer(MsgResult::Yes);
        QTest::keyClick(&Window(), Qt::Key_Escape);
        gate.Release();
        EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }));
        return dialog.result();
    });
    Encrypt(kMine, source, data.Path("report.enj"));

    EXPECT_TRUE(visibleAfterNo);
    // Both Escape presses asked the same Yes/No question.
    ASSERT_EQ(prompter.messages.size(), 2u);
    for (const auto& asked : prompter.messages) {
        EXPECT_EQ(asked.text, Text(Str::QuitWhileBusy));
        EXPECT_EQ(asked.buttons, MsgButtons::YesNo);
    }
    EXPECT_FALSE(Window().isVisible());
    EXPECT_EQ(Listing(), before);  // cancelled: no container, no temporary file
    EXPECT_EQ(data.TempFileCount(), 0);
}

struct CancelCase {
    TaskKind kind;
    TaskHookPoint point;
    const char* name;
};

// Lets gtest print a case by its name rather than its bytes.
void PrintTo(const CancelCase& c, std::ostream* out)
{
    *out << c.name;
}

class CancelTest : public ProgressCommandsTest, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelTest, LeavesNothingAndSaysNothing)
{
    const CancelCase& c = GetParam();
    // 8 << 20 is 8 MiB, several batches, so the Progress hook is reached well before the end.
    const std::string source = MakeSource("big.bin", 8 << 20);
    std::string container;
    // A decryption needs a container, made first with no dialog showing.
    if (c.kind == TaskKind::Decrypt)
        container = MakeContainer(source, data.Path("big.enj"));
    const std::string output = data.Path(c.kind == TaskKind::Decrypt ? "big.out" : "big.enj");
    // Taken after the container exists, so only what the cancelled command leaves is compared.
    const std::vector<std::string> before = Listing();

    CTaskGate gate(c.kind, c.point);
    int shown = 0;
    CScopedModalDriver driver([&](QDialog& dialog) {
        if (LetThroughOtherThan(c.kind, dialog))
            return dialog.result();
        ++shown;
        EXPECT_TRUE(WaitFor([&] { return gate.Reached(); }, 20000));
        if (c.point == TaskHookPoint::Progress) {
            // The figures of the held worker: some bytes, not all.
            const QString bytes = LabelText(dialog, CTaskProgressDlg::IdBytes);
            // Waits until the label has moved past zero; the streamed text is the first reading,
            // for the failure message.
            EXPECT_TRUE(WaitFor([&] { return !LabelText(dialog, CTaskProgressDlg::IdBytes).startsWith("0 バイト"); }))
                << bytes.toStdString();
            // The worker is held mid-way, so the figures must stop short of 100%.
            EXPECT_FALSE(LabelText(dialog, CTaskProgressDlg::IdBytes).endsWith("(100%)"));
        }
        ClickCancel(dialog);
        gate.Release();
        EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }, 20000));
        return dialog.result();
    });
    if (c.kind == TaskKind::Decrypt)
        Decrypt(container, output);
    else
        Encrypt(kMine, source, output);

    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(prompter.messages.empty()) << prompter.messages[0].text.toStdString();
    EXPECT_FALSE(PathExists(output));
    EXPECT_EQ(Listing(), before);
    EXPECT_EQ(data.TempFileCount(), 0);
    // Held before it began, a decryption never gets to its save question.
    if (c.kind == TaskKind::Decrypt) {
        // Held mid-way, both the open and the save dialog have been answered.
        EXPECT_EQ(prompter.fileDialogs.size(), c.point == TaskHookPoint::Start ? 1u : 2u);
    }
}

// The download case runs an encryption to the row whose key must first be downloaded, and holds
// that download at its start.
INSTANTIATE_TEST_SUITE_P(Points, CancelTest,
                         ::testing::Values(CancelCase{TaskKind::Encrypt, TaskHookPoint::Start, "EncryptBeforeItBegins"},
                                           CancelCase{TaskKind::Encrypt, TaskHookPoint::Progress, "EncryptMidway"},
                                           CancelCase{TaskKind::Decrypt, TaskHookPoint::Start, "DecryptBeforeItBegins"},
                                           CancelCase{TaskKind::Decrypt, TaskHookPoint::Progress, "DecryptMidway"},
                                           CancelCase{TaskKind::Download, TaskHookPoint::Start, "DownloadBeforeItBegins"}),
                         [](const auto& info) { return std::string(info.param.name); });

// One progress dialog for a run over several files; Cancel stops the run,
// leaves nothing of the file at work, and the summary says what was not written.
TEST_F(ProgressCommandsTest, CancelStopsARunOfSeveralFiles)
{
    const std::string first = MakeSource("first.bin", 8 << 20);
    // Two 8 MiB files make 16 MiB, the total the dialog shows for the run.
    const std::string second = MakeSource("second.bin", 8 << 20);
    const std::string out = data.Path("out");
    ASSERT_TRUE(EnsureFolder(out));

    CTaskGate gate(TaskKind::Encrypt, TaskHookPoint::Progress);
    int shown = 0;
    QString step;
    CScopedModalDriver driver([&](QDialog& dialog) {
        if (LetThroughOtherThan(TaskKind::Encrypt, dialog))
            return dialog.result();
        ++shown;
        EXPECT_TRUE(WaitFor([&] { return gate.Reached(); }, 20000));
        EXPECT_TRUE(WaitFor([&] { return LabelText(dialog, CTaskProgressDlg::IdSubject).startsWith("1 / 2"); }))
            << LabelText(dialog, CTaskProgressDlg::IdSubject).toStdString();
        // The bytes are those of the whole run.
        EXPECT_TRUE(LabelText(dialog, CTaskProgressDlg::IdBytes).contains("16.0 MiB"))
            << LabelText(dialog, CTaskProgressDlg::IdBytes).toStdString();
        ClickCancel(dialog);
        gate.Release();
        EXPECT_TRUE(WaitFor([&] { return !dialog.isVisible(); }, 20000));
        return dialog.result();
    });
    Window().List()->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    // Newline-joined names stand for several files chosen at once.
    prompter.SetNextFileName(QString::fromStdString(first + "\n" + second));
    // The target is a folder; each output is named after its source, as with second.enj.
    prompter.SetNextFileName(QString::fromStdString(out));
    QTest::mouseClick(Window().Button(CPelsundDlg::IdEncrypt), Qt::LeftButton);

    EXPECT_EQ(shown, 1);
    ASSERT_EQ(prompter.messages.size(), 1u);
    // Cancelled during the first file, so none of the two was written.
    EXPECT_EQ(prompter.messages[0].text.toStdString(), "キャンセルしました。2 件中 0 件のファイルを暗号化しました。");
    const std::string detail = prompter.messages[0].detail.toStdString();
    // The detail lists the second file as not started, its reason indented under its path.
    EXPECT_NE(detail.find(out + "/second.enj\n    " + LoadString(Str::SummaryNotStarted)), std::string::npos) << detail;
    EXPECT_TRUE(FileNamesIn(out).empty());
    EXPECT_EQ(data.TempFileCount(), 0);
}

TEST_F(ProgressCommandsTest, CancelDuringAStalledDownloadEndsTheCommandAtOnce)
{
    // Cleared so RequestLines shows only this command's request.
    server.ClearLog();
    int shown = 0;
    CScopedModalDriver driver([&](QDialog& dialog) {
        ++shown;
        EXPECT_EQ(dialog.windowTitle(), "公開鍵をダウンロードしています");
        EXPECT_EQ(LabelText(dialog, CTaskProgressDlg::IdSubject).toStdString(), server.Url("_stall/100"));
        // The busy cursor is set while the download runs.
        EXPECT_TRUE(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor);
        // The request is under way when Cancel comes.
        EXPECT_TRUE(WaitFor([&] { return !server.RequestLines().empty(); }));
        ClickCancel(dialog);
        // The dialog is already hidden right after Cancel, without waiting for the stalled
        // transfer to end.
        EXPECT_FALSE(dialog.isVisible());
        return dialog.result();
    });
    // The stalled row forces a download whose server sends a little and then nothing.
    Encrypt(kStalled, MakeSource("a.txt", 10), data.Path("a.enj"));

    EXPECT_EQ(shown, 1);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(prompter.messages.empty());
    // The download comes before any file dialog, so cancelling it means no file was ever asked
    // for.
    EXPECT_TRUE(prompter.fileDialogs.empty());
    // The transfer ends on its time-out and takes its temporary file along.
    EXPECT_TRUE(WaitForAbandonedTasks(30s));
    EXPECT_EQ(data.TempFileCount(), 0);
    EXPECT_FALSE(PathExists(data.Path("a.enj")));
}

TEST_F(ProgressCommandsTest, QuickWorkShowsNoDialogAndAnsweredOverwritesReplace)
{
    // An hour's delay, so neither command shows a progress dialog.
    SetProgressDelay(std::chrono::hours(1));
    int shown = 0;
    // Counts any modal dialog at all; none is expected.
    CScopedModalDriver driver([&](QDialog& dialog) { return ++shown, dialog.result(); });
    const std::string source = MakeSource("memo.txt", 30000);
    // Both save dialogs chose a file that was there: the user said yes to
    // replacing it.
    WriteFileBytes(data.Path("memo.enj"), "old container");
    WriteFileBytes(data.Path("memo.out"), "old plain text");
    Encrypt(kMine, source, data.Path("memo.enj"));
    Decrypt(data.Path("memo.enj"), data.Path("memo.out"));
    EXPECT_TRUE(prompter.messages.empty()) << prompter.messages[0].text.toStdString();
    EXPECT_EQ(ReadFileBytes(data.Path("memo.out")), ReadFileBytes(source));
    EXPECT_EQ(shown, 0);
    // Two file dialogs per command, each checked in TearDown against the application thread.
    EXPECT_EQ(prompter.threads.size(), 4u);
}

TEST_F(ProgressCommandsTest, WithoutThreadsTheCommandsStillWork)
{
    // Task threads fail to start, and both commands must still complete and leave no temporary
    // file.
    SetTaskThreadsFailForTest(true);
    const std::string source = MakeSource("memo.txt", 30000);
    Encrypt(kMine, source, data.Path("memo.enj"));
    Decrypt(data.Path("memo.enj"), data.Path("memo.out"));
    EXPECT_TRUE(prompter.messages.empty()) << prompter.messages[0].text.toStdString();
    EXPECT_EQ(ReadFileBytes(data.Path("memo.out")), ReadFileBytes(source));
    EXPECT_EQ(data.TempFileCount(), 0);
}

TEST_F(ProgressCommandsTest, AFailureSaysItsCauseWithTheSystemsWordsAsTheDetail)
{
    const std::string source = MakeSource("memo.txt", 30000);
    // A valid container first, so the decryption fails only on its output folder.
    MakeContainer(source, data.Path("memo.enj"));
    // No answers the failure box's offer to try another place, ending the command.
    prompter.SetNextAnswer(MsgResult::No);
    // The folder named missing does not exist, so the output cannot be written.
    Encrypt(kMine, source, data.Path("missing/memo.enj"));
    prompter.SetNextAnswer(MsgResult::No);
    Decrypt(data.Path("memo.enj"), data.Path("missing/memo.out"));

    ASSERT_EQ(prompter.messages.size(), 2u);
    EXPECT_EQ(FirstLine(prompter.messages[0].text), LoadString(Str::EncryptFailed));
    EXPECT_EQ(FirstLine(prompter.messages[1].text), LoadString(Str::DecryptFailed));
    // The expected cause nests the system's not-found wording inside the unwritable-output
    // wording.
    const std::string cause =
        FormatString(Str::FailureCause, FormatString(Str::OutputNotWritable, LoadString(Str::SystemNotFound)));
    for (const auto& message : prompter.messages) {
        EXPECT_TRUE(message.text.contains(QString::fromStdString(cause))) << message.text.toStdString();
        EXPECT_TRUE(message.detail.contains(QString::fromStdString(data.Path("missing"))))
            << message.detail.toStdString();
        // Another place may do: the box asks.
        EXPECT_EQ(message.buttons, MsgButtons::YesNo);
        EXPECT_EQ(message.owner, &Window());
    }
    EXPECT_EQ(data.TempFileCount(), 0);
}

TEST_F(ProgressCommandsTest, ATextFileIsToldApartFromAContainer)
{
    // A plain text file named like a container.
    WriteFileBytes(data.Path("plain.enj"), "just text\n");
    Decrypt(data.Path("plain.enj"), data.Path("out"));
    ASSERT_EQ(prompter.messages.size(), 1u);
    EXPECT_EQ(prompter.messages[0].text.toStdString(),
              LoadString(Str::DecryptFailed) + "\n\n" + FormatString(Str::FailureFile, data.Path("plain.enj")) + "\n" +
                  FormatString(Str::FailureCause, LoadString(Str::DecryptCauseTextFile)));
    // A text file has no system error to show, so the detail is empty and only OK is offered.
    EXPECT_EQ(prompter.messages[0].detail.toStdString(), "");
    EXPECT_EQ(prompter.messages[0].buttons, MsgButtons::Ok);
}

}  // namespace
