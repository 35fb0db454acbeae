/*
 * Tests how CEntryListBox follows the mouse and the keyboard. Each listed sequence of clicks and
 * keys is replayed on a fresh box, once with multi selection on and once off. After each run the
 * test checks the selected lines, the single-line answer, whether moving up or down is allowed,
 * and that stateChanged fired. Further tests set the selection directly, turn multi selection off,
 * and redisplay the list after entries were deleted elsewhere. Every box shows the repository's
 * destination list, filled with five names d0 to d4.
 */
#include <QSignalSpy>
#include <QTest>

#include "config/DestinationList.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/EntryListBox.h"

namespace {

using Lines = std::vector<int>;

// One thing the user does to the list: a click on a line or a key, each with
// its modifiers.
struct Step {
    // value holds a line index for ClickLine and a Qt::Key code for Key.
    enum Kind { ClickLine, Key } kind;
    int value;  // the line, or the key
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

class EntryListBoxTest : public DialogTest {
protected:
    // Destinations d0 ... d(n-1), saved in dest.conf.
    CDestinationList& Fill(int n)
    {
        // EXPECT inside the loop lets all the inserts be tried even when one fails.
        CDestinationList& list = Repo().GetDestinationList();
        for (int i = 0; i < n; ++i) {
            const std::string name = "d" + std::to_string(i);
            EXPECT_TRUE(list.Insert(-1, std::make_unique<CDestination>(name, "http://127.0.0.1/" + name + ".key")));
        }
        return list;
    }
    // A shown, active box with the five names, none selected.
    void Show(CEntryListBox& box)
    {
        // The list is filled only when empty, but exactly five entries are then required.
        // ShowNames gets -1 so nothing starts out selected. The fixed size gives the lines real
        // rectangles to click on.
        CDestinationList& list = Repo().GetDestinationList();
        if (list.GetCount() == 0)
            Fill(5);
        ASSERT_EQ(list.GetCount(), 5);
        box.resize(200, 200);
        box.ShowNames(list, -1);
        ShowActive(box);
    }
    // Item views take mouse input on their viewport, so the click goes there, at the centre of the
    // line's rectangle. Keys go to the box itself.
    static void Do(CEntryListBox& box, const Step& step)
    {
        if (step.kind == Step::ClickLine) {
            const QPoint at = box.visualItemRect(box.item(step.value)).center();
            QTest::mouseClick(box.viewport(), Qt::LeftButton, step.modifiers, at);
        } else {
            QTest::keyClick(&box, Qt::Key(step.value), step.modifiers);
        }
    }
};

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;

struct SelectionCase {
    const char* name;
    std::vector<Step> steps;
    Lines multi;   // the lines selected with multi selection on
    Lines single;  // the same steps in the key manager's single-selection box
};

const SelectionCase kSelectionCases[] = {
    {"ClickSelectsOne", {{Step::ClickLine, 2}}, {2}, {2}},
    {"CtrlClickAdds", {{Step::ClickLine, 1}, {Step::ClickLine, 3, Ctrl}}, {1, 3}, {3}},
    {"CtrlClickTakesAway",
     {{Step::ClickLine, 1}, {Step::ClickLine, 3, Ctrl}, {Step::ClickLine, 1, Ctrl}}, {3}, {1}},
    {"ShiftClickSelectsTheRange", {{Step::ClickLine, 3}, {Step::ClickLine, 1, Shift}}, {1, 2, 3}, {1}},
    {"CtrlClickAfterARange",
     {{Step::ClickLine, 0}, {Step::ClickLine, 2, Shift}, {Step::ClickLine, 4, Ctrl}}, {0, 1, 2, 4}, {4}},
    {"PlainClickAfterSeveralSelectsOne",
     {{Step::ClickLine, 0}, {Step::ClickLine, 3, Shift}, {Step::ClickLine, 2}}, {2}, {2}},
    {"ShiftArrowsExtend",
     {{Step::ClickLine, 1}, {Step::Key, Qt::Key_Down, Shift}, {Step::Key, Qt::Key_Down, Shift}}, {1, 2, 3}, {3}},
    {"ArrowAfterSeveralSelectsOne",
     {{Step::ClickLine, 1}, {Step::Key, Qt::Key_Down, Shift}, {Step::Key, Qt::Key_Down}}, {3}, {3}},
    {"CtrlASelectsAll", {{Step::ClickLine, 1}, {Step::Key, Qt::Key_A, Ctrl}}, {0, 1, 2, 3, 4}, {1}},
};

class EntryListBoxSelectionTest : public EntryListBoxTest,
                                  public ::testing::WithParamInterface<SelectionCase> {};

// one is -1 unless exactly one line is selected. Moving up needs a line below the first (one > 0),
// and moving down needs one above the last of the five (one < 4). For CtrlASelectsAll, multi
// selection gives five lines, so both moves are refused. Single selection keeps {1}, so both are
// allowed.
TEST_P(EntryListBoxSelectionTest, FollowsTheClicksAndKeys)
{
    const SelectionCase& c = GetParam();
    for (const bool multi : {true, false}) {
        SCOPED_TRACE(multi ? "multi selection" : "single selection");
        CEntryListBox box(nullptr, multi);
        Show(box);
        QSignalSpy changed(&box, &CEntryListBox::stateChanged);
        for (const Step& step : c.steps)
            Do(box, step);
        const Lines& expected = multi ? c.multi : c.single;
        EXPECT_EQ(box.SelectedLines(), expected);
        EXPECT_GE(changed.count(), 1);
        // The commands for a single entry: only with exactly one line.
        const int one = expected.size() == 1 ? expected.front() : -1;
        EXPECT_EQ(box.SelectedLine(), one);
        EXPECT_EQ(box.CanMove(-1), one > 0);
        EXPECT_EQ(box.CanMove(+1), one >= 0 && one < 4);
    }
}

// The test names come from the case names, such as
// Steps/EntryListBoxSelectionTest.FollowsTheClicksAndKeys/CtrlClickAdds.
INSTANTIATE_TEST_SUITE_P(Steps, EntryListBoxSelectionTest, ::testing::ValuesIn(kSelectionCases),
                         [](const auto& info) { return std::string(info.param.name); });

// SelectLines orders the lines and drops the ones past the end: {4,0,2,9} becomes {0,2,4}.
// SelectLine with a line past the end clears the selection.
TEST_F(EntryListBoxTest, SelectLineSelectsThatLineAlone)
{
    CEntryListBox box(nullptr, true);
    Show(box);
    box.SelectLines({4, 0, 2, 9});
    EXPECT_EQ(box.SelectedLines(), (Lines{0, 2, 4}));
    EXPECT_EQ(box.SelectedLine(), -1);
    box.SelectLine(3);
    EXPECT_EQ(box.SelectedLines(), (Lines{3}));
    EXPECT_EQ(box.SelectedLine(), 3);
    box.SelectLine(5);
    EXPECT_EQ(box.SelectedLines(), Lines{});
    // Shift and the arrows go on from the first line selected.
    box.SelectLines({1, 3});
    Do(box, {Step::Key, Qt::Key_Down, Shift});
    EXPECT_EQ(box.SelectedLines(), (Lines{1, 2}));
}

// After multi selection is turned off, the lowest line is kept. Later multi-line requests keep
// only their first line, so {2,4} gives {2}.
TEST_F(EntryListBoxTest, TurningMultiSelectionOffKeepsTheFirstLine)
{
    CEntryListBox box(nullptr, true);
    Show(box);
    box.SelectLines({1, 3});
    box.SetMultiSelection(false);
    EXPECT_FALSE(box.MultiSelection());
    EXPECT_EQ(box.SelectedLines(), (Lines{1}));
    box.SelectLines({2, 4});
    EXPECT_EQ(box.SelectedLines(), (Lines{2}));
}

struct ShowAgainCase {
    const char* name;
    Lines before;
    int count;  // lines after the change elsewhere
    Lines after;
};

// Lines past the new end are dropped. If none are left, the new last line is selected: {3,4} with
// three lines gives {2}. An empty list selects nothing.
const ShowAgainCase kShowAgainCases[] = {
    {"SameList", {1, 3}, 5, {1, 3}},
    {"LinesPastTheEndGo", {1, 4}, 3, {1}},
    {"AllPastTheEndSelectsTheLast", {3, 4}, 3, {2}},
    {"NoneStaysNone", {}, 5, {}},
    {"EmptyList", {0, 2}, 0, {}},
};

class EntryListBoxShowAgainTest : public EntryListBoxTest,
                                  public ::testing::WithParamInterface<ShowAgainCase> {};

// Entries are deleted from the end until c.count remain. The box is then shown again with its
// previous selection passed in.
TEST_P(EntryListBoxShowAgainTest, KeepsTheSelectedLines)
{
    const ShowAgainCase& c = GetParam();
    CEntryListBox box(nullptr, true);
    Show(box);
    box.SelectLines(c.before);
    CDestinationList& list = Repo().GetDestinationList();
    while (list.GetCount() > c.count)
        ASSERT_TRUE(list.Delete(list.GetCount() - 1));
    QSignalSpy changed(&box, &CEntryListBox::stateChanged);
    box.ShowNames(list, box.SelectedLines());
    EXPECT_EQ(box.count(), c.count);
    EXPECT_EQ(box.SelectedLines(), c.after);
    EXPECT_GE(changed.count(), 1) << "the buttons follow the list shown again";
}

INSTANTIATE_TEST_SUITE_P(Changes, EntryListBoxShowAgainTest, ::testing::ValuesIn(kShowAgainCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
