// The progress dialog of a long task and the run that shows it, with works
// that the test holds and lets go.
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "services/LongTask.h"
#include "tests/support/TaskGate.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/DialogSupport.h"
#include "ui/TaskProgressDlg.h"

namespace {

using namespace std::chrono_literals;

// A work step the test lets go, one at a time.
class CSteps {
public:
    // Adds one permit under the lock and wakes every waiter; permits add up, so two Allow calls
    // before any Next let two steps through.
    void Allow()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_allowed;
        m_wake.notify_all();
    }
    // False when the task was asked to stop meanwhile.
    bool Next(CTaskState& state)
    {
        // Waits in 5 ms slices rather than blocking without limit, so a cancel request is seen
        // within a slice even when no permit ever comes; the cancel check runs only while no
        // permit is waiting.
        std::unique_lock<std::mutex> lock(m_mutex);
        while (m_allowed == 0) {
            if (state.CancelRequested())
                return false;
            m_wake.wait_for(lock, 5ms);
        }
        // The permit is used up even when a cancel came meanwhile, and the step then still reports
        // false so the work stops.
        --m_allowed;
        return !state.CancelRequested();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Permits given but not yet used; Next only lowers it when it is above zero, so it never goes
    // negative.
    int m_allowed = 0;
};

// Gives an empty string when no QLabel has that id, so a comparison fails instead of dereferencing
// null.
QString LabelText(QDialog& dialog, int id)
{
    auto* label = Control<QLabel>(dialog, id);
    return label ? label->text() : QString();
}

class TaskProgressTest : public DialogTest {
protected:
    // A 20 ms delay lets the dialog appear quickly in these tests; the destructor sets the delay
    // to 500 ms when the test ends.
    TaskProgressTest() { SetProgressDelay(20ms); }
    ~TaskProgressTest() override { SetProgressDelay(500ms); }

    // Passed to RunLongTask; the tests check the dialog's parent and the front window against it.
    QWidget owner;
};

TEST_F(TaskProgressTest, SlowWorkShowsItsFiguresAndClosesWhenDone)
{
    CSteps steps;
    // Four steps of 1 MiB each, each waiting for a permit; step 2 reports 2097152 of 4194304
    // bytes, which the dialog shows as "2.00 MiB / 4.00 MiB (50%)".
    CLongTask task(TaskKind::Encrypt, "/data/報告書.docx", [&](CTaskState& state) {
        for (uint64_t mib = 1; mib <= 4; ++mib) {
            if (!steps.Next(state))
                return false;
            state.Job().progress(mib << 20, 4 << 20);
        }
        return true;
    });
    int shown = 0;
    // The callback is handed the progress dialog; shown counts its calls, so the check after
    // RunLongTask proves exactly one dialog appeared.
    CScopedModalDriver driver([&](QDialog& dialog) {
        ++shown;
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_TRUE(dialog.isModal());
        EXPECT_EQ(dialog.parentWidget(), &owner);
        EXPECT_EQ(front.current, &dialog);
        EXPECT_EQ(dialog.windowTitle(), "暗号化中");
        EXPECT_EQ(LabelText(dialog, CTaskProgressDlg::IdSubject), "報告書.docx");
        EXPECT_EQ(Control<QPushButton>(dialog, CTaskProgressDlg::IdCancel)->text(), "キャンセル");
        // Only three of the four steps are allowed here, so the work stays unfinished and the
        // dialog open while each figure is checked; step 1 is 25%, step 3 is 75%.
        for (int step = 1; step <= 3; ++step) {
            steps.Allow();
            const QString bytes = QStringLiteral("%1.00 MiB / 4.00 MiB (%2%)").arg(step).arg(step * 25);
            // The figures follow without anyone asking the dialog.
            EXPECT_TRUE(QTest::qWaitFor([&] { return LabelText(dialog, CTaskProgressDlg::IdBytes) == bytes; }, 5000))
                << LabelText(dialog, CTaskProgressDlg::IdBytes).toStdString();
            EXPECT_EQ(Control<QProgressBar>(dialog, CTaskProgressDlg::IdBar)->value(), step * 25);
        }
        // By now the rate label holds either a speed per second or the text saying the time left
        // is still being worked out.
        const QString rate = LabelText(dialog, CTaskProgressDlg::IdRate);
        EXPECT_TRUE(rate.contains("/秒") || rate == "残り時間を計算しています...") << rate.toStdString();
        // The fourth permit lets the work return true, after which the dialog hides itself;
        // qWaitFor polls for that for up to 5000 ms.
        steps.Allow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
        return dialog.result();
    });
    // Returns only after the dialog has closed, and the front window is then the owner again.
    RunLongTask(&owner, task);
    EXPECT_EQ(shown, 1);
    EXPECT_TRUE(task.Succeeded());
    EXPECT_EQ(front.current, &owner);
}

TEST_F(TaskProgressTest, QuickWorkShowsNoDialog)
{
    // With a one-hour delay the work ends long before a dialog could be due, so the driver must
    // never run.
    SetProgressDelay(std::chrono::hours(1));
    int shown = 0;
    // The comma operator counts the call and then returns the dialog's result.
    CScopedModalDriver driver([&](QDialog& dialog) { return ++shown, dialog.result(); });
    CLongTask task(TaskKind::Decrypt, "a.enj", [](CTaskState&) { return true; });
    RunLongTask(&owner, task);
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(task.Succeeded());
}

TEST_F(TaskProgressTest, CancelWaitsForTheWorkToStopAndSaysSo)
{
    CSteps steps;
    // A single step that never gets a permit, so the work can only end through the cancel request.
    CLongTask task(TaskKind::Decrypt, "/x/a.enj", [&](CTaskState& state) { return steps.Next(state); });
    // Gives the bar a total before any progress, so the bytes label reads 0 of 3.00 MiB at 0%.
    task.SetExpectedTotal(3 << 20);
    CScopedModalDriver driver([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "復号化中");
        EXPECT_EQ(LabelText(dialog, CTaskProgressDlg::IdBytes), "0 バイト / 3.00 MiB (0%)");
        auto* cancel = Control<QPushButton>(dialog, CTaskProgressDlg::IdCancel);
        // The click asks the task to stop and disables the button, but the dialog stays open until
        // Next sees the request and the work returns false; only then is the task finished.
        cancel->click();
        EXPECT_TRUE(task.CancelRequested());
        EXPECT_FALSE(cancel->isEnabled());
        EXPECT_EQ(LabelText(dialog, CTaskProgressDlg::IdRate), "キャンセルしています...");
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
        EXPECT_TRUE(task.Finished());
        return dialog.result();
    });
    RunLongTask(&owner, task);
    EXPECT_TRUE(task.WasCancelled());
    EXPECT_FALSE(task.Succeeded());
}

TEST_F(TaskProgressTest, EscapeCancelsToo)
{
    CSteps steps;
    CLongTask task(TaskKind::Encrypt, "a", [&](CTaskState& state) { return steps.Next(state); });
    CScopedModalDriver driver([&](QDialog& dialog) {
        // Escape takes the same path as the Cancel button: the work is asked to stop and the
        // dialog closes once it has.
        QTest::keyClick(&dialog, Qt::Key_Escape);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
        return dialog.result();
    });
    RunLongTask(&owner, task);
    EXPECT_TRUE(task.WasCancelled());
}

TEST_F(TaskProgressTest, ADownloadThatCannotStopIsLeftToEndAloneWithTheWaitCursorUntilThen)
{
    // Held where Cancel cannot reach it, as a transfer in progress.
    CTaskGate gate(TaskKind::Download, TaskHookPoint::Start);
    // The trailing false, with the gate holding the work at Start, gives the case checked below:
    // Cancel hides the dialog at once and the task is abandoned rather than finished.
    CLongTask task(TaskKind::Download, "https://example.jp/yamada/key.txt", [](CTaskState&) { return true; },
                   false);
    CScopedModalDriver driver([&](QDialog& dialog) {
        EXPECT_EQ(dialog.windowTitle(), "公開鍵をダウンロードしています");
        EXPECT_EQ(LabelText(dialog, CTaskProgressDlg::IdSubject), "https://example.jp/yamada/key.txt");
        // A QProgressBar with range 0 to 0 draws a busy indicator instead of a percentage.
        EXPECT_EQ(Control<QProgressBar>(dialog, CTaskProgressDlg::IdBar)->maximum(), 0);  // size unknown
        // The busy cursor is set while the dialog shows and must be gone once RunLongTask returns.
        EXPECT_TRUE(QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor);
        Click(dialog, CTaskProgressDlg::IdCancel);
        EXPECT_FALSE(dialog.isVisible());  // at once
        return dialog.result();
    });
    RunLongTask(&owner, task);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(task.Abandoned());
    EXPECT_TRUE(task.WasCancelled());
    EXPECT_FALSE(task.Finished());
    // Releasing the gate lets the abandoned work run to its end; WaitForAbandonedTasks then gives
    // it up to 10 s to do so before the test ends.
    gate.Release();
    EXPECT_TRUE(WaitForAbandonedTasks(10s));
}

TEST_F(TaskProgressTest, QuestionsOfTheWorkRunOnThisThreadAboveTheProgressDialog)
{
    // The gate keeps the work at Start until the driver releases it, so both questions are asked
    // while the dialog is visible.
    CTaskGate gate(TaskKind::Decrypt, TaskHookPoint::Start);
    std::vector<std::pair<QThread*, QWidget*>> asked;
    CLongTask task(TaskKind::Decrypt, "a.enj", [&](CTaskState&) {
        // Both while the dialog shows: the work begins only then.
        for (int i = 0; i < 2; ++i)
            AskOnUiThread([&](QWidget* questionOwner) { asked.emplace_back(QThread::currentThread(), questionOwner); });
        return true;
    });
    QDialog* shownDialog = nullptr;
    int shown = 0;
    CScopedModalDriver driver([&](QDialog& dialog) {
        ++shown;
        shownDialog = &dialog;
        gate.Release();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 5000));
        return dialog.result();
    });
    // With no delay at all the dialog shows before the work begins.
    SetProgressDelay(0ms);
    RunLongTask(&owner, task);
    ASSERT_EQ(shown, 1);
    ASSERT_EQ(asked.size(), 2u);
    // Each question must have run on the owner's thread and been parented to the progress dialog
    // that was shown.
    for (const auto& [thread, questionOwner] : asked) {
        EXPECT_EQ(thread, owner.thread());
        EXPECT_EQ(questionOwner, shownDialog);
    }
}

TEST_F(TaskProgressTest, NoProgressDialogWhileAQuestionIsOpen)
{
    // Answers any dialog that shows; the test itself checks that none was visible during the
    // question.
    CScopedModalDriver driver([&](QDialog& dialog) { return dialog.result(); });
    QWidget* questionOwner = nullptr;
    bool dialogDuringQuestion = false;
    CLongTask task(TaskKind::Decrypt, "a.enj", [&](CTaskState&) {
        // The question takes 100 ms, longer than the fixture's 20 ms delay, then scans the
        // top-level windows for a visible progress dialog.
        AskOnUiThread([&](QWidget* ownerOfQuestion) {
            questionOwner = ownerOfQuestion;
            // Longer than the delay, as a user choosing a file.
            QTest::qWait(100);
            for (QWidget* window : QApplication::topLevelWidgets())
                if (qobject_cast<CTaskProgressDlg*>(window) && window->isVisible())
                    dialogDuringQuestion = true;
        });
        return true;
    });
    RunLongTask(&owner, task);
    // With no progress dialog showing, the question is parented to the owner itself.
    EXPECT_EQ(questionOwner, &owner);
    EXPECT_FALSE(dialogDuringQuestion);
}

// value serves both as a byte count, cut to an integer, and as seconds for FormatTimeLeft.
struct FormatCase {
    double value;
    const char* bytes;
    const char* timeLeft;
};

// Lets gtest print a case by its value in failure messages.
void PrintTo(const FormatCase& c, std::ostream* out)
{
    *out << c.value;
}

class FormatTest : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTest, SizesAndTimesReadAsAFileManagerWrites)
{
    // The cast truncates, so 58.2 is 58 bytes, while the time for 58.2 s rounds up to 59 s.
    EXPECT_EQ(FormatBytes(static_cast<uint64_t>(GetParam().value)).toStdString(), GetParam().bytes);
    EXPECT_EQ(FormatTimeLeft(GetParam().value).toStdString(), GetParam().timeLeft);
}

// Worked times: 59.2 s rounds up to 60 s, "1 分 00 秒"; 1023 s is 17 × 60 + 3; 314572800 s is 87381
// h and a third, so "87381 時間 20 分".
INSTANTIATE_TEST_SUITE_P(Cases, FormatTest,
                         ::testing::Values(FormatCase{0, "0 バイト", "残り 約 0 秒"},
                                           FormatCase{58.2, "58 バイト", "残り 約 59 秒"},
                                           FormatCase{59.2, "59 バイト", "残り 約 1 分 00 秒"},
                                           FormatCase{1023, "1023 バイト", "残り 約 17 分 03 秒"},
                                           FormatCase{1536, "1.50 KiB", "残り 約 25 分 36 秒"},
                                           FormatCase{314572800, "300 MiB", "残り 約 87381 時間 20 分"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

struct BytesCase {
    uint64_t bytes;
    const char* text;
};

class FormatBytesTest : public ::testing::TestWithParam<BytesCase> {};

// The units and figures the file dialogs use, so a size reads the same in
// both; the rounding never shows four figures or "1024" of a unit.
TEST_P(FormatBytesTest, ReadsAsTheFileDialogsWriteSizes)
{
    // Worked sizes: 10234 / 1024 is 9.994, "9.99 KiB"; 10239 / 1024 is 9.999, which rounds to
    // "10.0 KiB"; 1048575 / 1024 would round to 1024 KiB, so it moves to "1.00 MiB".
    EXPECT_EQ(FormatBytes(GetParam().bytes).toStdString(), GetParam().text);
}

// 5000 TiB has no larger unit to move to, so it keeps four figures.
INSTANTIATE_TEST_SUITE_P(Sizes, FormatBytesTest,
                         ::testing::Values(BytesCase{1, "1 バイト"}, BytesCase{1024, "1.00 KiB"},
                                           BytesCase{10234, "9.99 KiB"}, BytesCase{10239, "10.0 KiB"},
                                           BytesCase{102390, "100 KiB"}, BytesCase{1047961, "1023 KiB"},
                                           BytesCase{1048575, "1.00 MiB"}, BytesCase{1572864, "1.50 MiB"},
                                           BytesCase{5368709120, "5.00 GiB"},
                                           BytesCase{3ULL << 40, "3.00 TiB"},
                                           BytesCase{5000ULL << 40, "5000 TiB"}),
                         [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(FormatRateTest, SpeedIsSizePerSecondAndAnUnknownTimeIsLeftOut)
{
    EXPECT_EQ(FormatRate(150.0 * 1024 * 1024).toStdString(), "150 MiB/秒");
    // A negative time stands for an unknown one and gives an empty string.
    EXPECT_EQ(FormatTimeLeft(-1).toStdString(), "");
}

}  // namespace
