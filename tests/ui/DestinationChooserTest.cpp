/*
 * Tests the destination chooser dialog and the ChooseDestinations entry point. The chooser shows a
 * caption and prompt, and the names in the given order with none checked. OK is enabled only while
 * a line is checked, and results are checked for mouse clicks, keys, a double click, three ways to
 * cancel, and an empty name list. The fixture's Choose installs a CScopedModalDriver whose
 * callback acts for the user on the shown dialog and returns its result. It seeds chosen first, so
 * each test sees whether the list was overwritten or cleared, and counts the dialog's runs.
 */
#include <QLabel>
#include <QListWidget>
#include <QTest>

#include "tests/ui/DialogTestSupport.h"
#include "ui/DestinationChooser.h"
#include "ui/DialogSupport.h"

namespace {

using Lines = std::vector<int>;
// A CJK name and one that looks like markup; each list line must read exactly as its name.
const std::vector<std::string> kNames = {"東京支店", "Bob", "<b>carol</b>", "dave"};

class DestinationChooserTest : public DialogTest {
protected:
    // Runs the chooser with work doing what the user does to the shown dialog.
    bool Choose(const std::function<void(CDestinationChooser&)>& work, int fileCount = 1)
    {
        // The callback gets the shown dialog, counts the run, checks it is the front window, shows
        // it active, lets work act on it, and returns its result.
        CScopedModalDriver driver([&](QDialog& dialog) {
            ++runs;
            auto& chooser = static_cast<CDestinationChooser&>(dialog);
            EXPECT_EQ(front.current, &dialog);
            ShowActive(dialog);
            work(chooser);
            return dialog.result();
        });
        // 7 is no line of the four names, so a result left untouched stands out.
        chosen = {7};
        return ChooseDestinations(nullptr, kNames, fileCount, chosen);
    }
    static QListWidget& List(CDestinationChooser& chooser) { return *chooser.List(); }
    static QPoint LineAt(CDestinationChooser& chooser, int line)
    {
        return List(chooser).visualItemRect(List(chooser).item(line)).center();
    }
    static void ClickLine(CDestinationChooser& chooser, int line)
    {
        QTest::mouseClick(List(chooser).viewport(), Qt::LeftButton, Qt::NoModifier, LineAt(chooser, line));
    }
    // As the window system sends it: press and release, then the second
    // press as a double click, and its release.
    static void DoubleClickLine(CDestinationChooser& chooser, int line)
    {
        QWidget* viewport = List(chooser).viewport();
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, LineAt(chooser, line));
        QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, LineAt(chooser, line));
        // The double click may accept and hide the dialog, so the release is only sent while the
        // viewport is still shown.
        if (viewport->isVisible())
            QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, LineAt(chooser, line));
    }
    // Button id 1 is OK, id 2 Cancel.
    static bool OkEnabled(CDestinationChooser& chooser) { return Control<QPushButton>(chooser, 1)->isEnabled(); }

    std::vector<int> chosen;
    int runs = 0;
};

TEST_F(DestinationChooserTest, ShowsTheNamesInOrderWithNothingChosen)
{
    CDestinationChooser chooser(nullptr, kNames, 3);
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("送信先の選択"));
    QStringList labels;
    for (QLabel* label : chooser.findChildren<QLabel*>())
        labels << label->text();
    EXPECT_TRUE(labels.contains(QStringLiteral("3 個のファイルを暗号化します。送信先を選んでください。複数選べます。")))
        << labels.join('|').toStdString();
    QListWidget& list = List(chooser);
    ASSERT_EQ(list.count(), 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(list.item(i)->text().toStdString(), kNames[i]);
        EXPECT_EQ(list.item(i)->checkState(), Qt::Unchecked);
    }
    EXPECT_EQ(Control<QPushButton>(chooser, 1)->text(), QStringLiteral("OK"));
    EXPECT_EQ(Control<QPushButton>(chooser, 2)->text(), QStringLiteral("キャンセル"));
    EXPECT_FALSE(OkEnabled(chooser));

    CDestinationChooser forOne(nullptr, kNames, 1);
    EXPECT_TRUE(forOne.findChildren<QLabel*>().size() >= 1);
    bool found = false;
    for (QLabel* label : forOne.findChildren<QLabel*>())
        found = found || label->text() == QStringLiteral("暗号化するファイルの送信先を選んでください。複数選べます。");
    EXPECT_TRUE(found);
}

TEST_F(DestinationChooserTest, OkGivesEveryCheckedLineAndIsOnlyThereWithOne)
{
    EXPECT_TRUE(Choose([&](CDestinationChooser& c) {
        ClickLine(c, 2);
        EXPECT_TRUE(OkEnabled(c));
        ClickLine(c, 2);  // a second click takes it back
        EXPECT_FALSE(OkEnabled(c));
        ClickLine(c, 3);
        ClickLine(c, 0);
        // The keyboard: down to line 1, Space checks it, Space again not.
        QTest::keyClick(&List(c), Qt::Key_Up);
        QTest::keyClick(&List(c), Qt::Key_Down);
        EXPECT_EQ(List(c).currentRow(), 1);
        QTest::keyClick(&List(c), Qt::Key_Space);
        QTest::keyClick(&List(c), Qt::Key_Space);
        Click(c, 1);
    }));
    EXPECT_EQ(chosen, (Lines{0, 3}));
}

TEST_F(DestinationChooserTest, ReturnChoosesLikeOk)
{
    EXPECT_TRUE(Choose([&](CDestinationChooser& c) {
        // Return with no line checked leaves the dialog open.
        QTest::keyClick(&List(c), Qt::Key_Return);
        EXPECT_TRUE(c.isVisible()) << "nothing chosen yet";
        QTest::keyClick(&List(c), Qt::Key_Space);
        QTest::keyClick(&List(c), Qt::Key_Return);
    }));
    EXPECT_EQ(chosen, (Lines{0}));
}

TEST_F(DestinationChooserTest, DoubleClickChoosesThatOneAlone)
{
    EXPECT_TRUE(Choose([&](CDestinationChooser& c) {
        ClickLine(c, 0);
        DoubleClickLine(c, 2);
    }));
    EXPECT_EQ(chosen, (Lines{2}));
}

struct CancelCase {
    const char* name;
    // Closes the dialog without accepting; name becomes the test's suffix.
    std::function<void(CDestinationChooser&)> cancel;
};

class DestinationChooserCancelTest : public DestinationChooserTest,
                                     public ::testing::WithParamInterface<CancelCase> {};

TEST_P(DestinationChooserCancelTest, WritesNothing)
{
    EXPECT_FALSE(Choose([&](CDestinationChooser& c) {
        ClickLine(c, 1);
        ClickLine(c, 3);
        GetParam().cancel(c);
        EXPECT_FALSE(c.isVisible());
    }));
    EXPECT_EQ(runs, 1);
    EXPECT_TRUE(chosen.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, DestinationChooserCancelTest,
    ::testing::Values(CancelCase{"Escape", [](CDestinationChooser& c) { QTest::keyClick(&c, Qt::Key_Escape); }},
                      CancelCase{"CancelButton", [](CDestinationChooser& c) { Click(c, 2); }},
                      CancelCase{"CloseBox", [](CDestinationChooser& c) { c.close(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DestinationChooserTest, NoDestinationsShowsNothing)
{
    int shown = 0;
    CScopedModalDriver driver([&](QDialog&) {
        ++shown;
        return int(QDialog::Accepted);
    });
    chosen = {0};
    // With no names the driver is never called, false comes back, and chosen is cleared from {0}.
    EXPECT_FALSE(ChooseDestinations(nullptr, {}, 2, chosen));
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(chosen.empty());
}

}  // namespace
