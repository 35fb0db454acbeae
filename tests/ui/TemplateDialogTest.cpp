// Every dialog laid out from its template: captions, control texts and ids,
// tab order, and texts that fit their controls in the fonts of this machine.
#include <functional>
#include <map>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>

#include "services/LongTask.h"
#include "tests/ui/DialogTestSupport.h"
#include "ui/DestinationDlg.h"
#include "ui/DialogSupport.h"
#include "ui/ImportDialog.h"
#include "ui/InternetSettingDlg.h"
#include "ui/KeyCreatorDialog.h"
#include "ui/KeyManagerDlg.h"
#include "ui/KeyPropertyDialog.h"
#include "ui/PassphraseDlg.h"
#include "ui/TaskProgressDlg.h"

namespace {

// An encryption a third of the way through a long-named file, never started.
CLongTask& SampleTask()
{
    // Static, so one task serves every case that calls SampleTask.
    static CLongTask task(TaskKind::Encrypt, "/home/yamada/ドキュメント/2026年度 第3四半期 営業報告書（最終版）.docx",
                          [](CTaskState&) { return true; });
    // Records the same progress on each call, so every progress dialog built from this task shows
    // the same figures.
    task.Job().progress(100 << 20, 300 << 20);
    return task;
}

struct TemplateCase {
    const char* name;
    // Given the key manager because the key creator takes it as its parent; the other factories
    // ignore it.
    std::function<std::unique_ptr<QDialog>(CKeyManagerDlg&)> make;
    const char* caption;
    // A width of 0 skips the size check in CaptionSizeControlsAndTabOrder.
    int width;  // dialog units
    int height;
    // Controls with an id, in tab order, with their texts ("" for edits).
    std::vector<std::pair<int, const char*>> controls;
};

void PrintTo(const TemplateCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<TemplateCase> Templates()
{
    return {
        {"destination",
         [](CKeyManagerDlg&) { return std::make_unique<CDestinationDlg>(nullptr, nullptr, -1); },
         "送信先新規作成", 259, 102,
         {{1022, ""}, {1019, ""}, {1090, ""}, {1, "OK"}, {2, "キャンセル"}}},
        {"internet_setting", [](CKeyManagerDlg&) { return std::make_unique<CInternetSettingDlg>(nullptr); },
         "インターネット設定", 322, 95,
         {{1015, ""}, {1019, ""}, {1016, ""}, {1017, ""}, {1018, "匿名ユーザ(&A)"}, {1, "OK"}, {2, "キャンセル"}}},
        {"key_manager", [](CKeyManagerDlg&) { return std::make_unique<CKeyManagerDlg>(nullptr); }, "鍵ペア管理",
         0, 0,
         {{1009, ""}, {1011, "作成(&C)..."}, {1035, "インポート(&I)..."}, {1005, "削除(&D)"},
          {1014, "プロパティ(&P)..."}, {1007, "上に(&U)"}, {1008, "下に(&L)"}, {1, "閉じる(&X)"}}},
        {"key_creator", [](CKeyManagerDlg& manager) { return std::make_unique<CKeyCreatorDialog>(&manager); },
         "鍵ペアの作成", 0, 0,
         {{1015, ""}, {1019, ""}, {1016, ""}, {1017, ""}, {1018, "匿名ユーザ(&A)"}, {1022, ""}, {1570, ""},
          {1571, ""}, {1, "OK"}, {2, "キャンセル"}}},
        {"key_property", [](CKeyManagerDlg&) { return std::make_unique<CKeyPropertyDialog>(nullptr, "name", 0); },
         "鍵ペアプロパティ", 0, 0,
         {{1022, ""}, {1090, ""}, {1039, "公開鍵(&P)..."}, {1032, "鍵ペア(&K)..."}, {1091, "公開(&U)..."},
          {1092, "パスフレーズ(&S)..."}, {1, "OK"}, {2, "キャンセル"}}},
        {"import", [](CKeyManagerDlg&) { return std::make_unique<CImportDialog>(nullptr); }, "鍵ペアをインポート",
         292, 70, {{1022, ""}, {1037, ""}, {1038, "参照(&B)..."}, {1, "OK"}, {2, "キャンセル"}}},
        {"passphrase_open",
         [](CKeyManagerDlg&) { return std::make_unique<CPassphraseDlg>(nullptr, CPassphraseDlg::Mode::Open, "mine"); },
         "パスフレーズ", 0, 0,
         {{1570, ""}, {1573, "このセッションの間ロックを解除したままにする"}, {1, "OK"}, {2, "キャンセル"}}},
        {"passphrase_change",
         [](CKeyManagerDlg&) { return std::make_unique<CPassphraseDlg>(nullptr, CPassphraseDlg::Mode::Change); },
         "パスフレーズ", 0, 0, {{1572, ""}, {1570, ""}, {1571, ""}, {1, "OK"}, {2, "キャンセル"}}},
        {"progress", [](CKeyManagerDlg&) { return std::make_unique<CTaskProgressDlg>(nullptr, SampleTask()); },
         "暗号化中", 240, 83, {{2, "キャンセル"}}},
    };
}

class TemplateTest : public DialogTest, public ::testing::WithParamInterface<TemplateCase> {};

TEST_P(TemplateTest, CaptionSizeControlsAndTabOrder)
{
    const TemplateCase& c = GetParam();
    CKeyManagerDlg manager(nullptr);
    std::unique_ptr<QDialog> dialog = c.make(manager);
    EXPECT_EQ(dialog->windowTitle(), QString::fromUtf8(c.caption));
    if (c.width) {
        // CDialogUnits turns the template's dialog units into pixels for the dialog font; minimum
        // equal to maximum means a fixed size.
        CDialogUnits units(DialogFont());
        EXPECT_EQ(dialog->minimumSize(), QSize(units.X(c.width), units.Y(c.height)));
        EXPECT_EQ(dialog->maximumSize(), dialog->minimumSize()) << "not resizable";
    }
    std::vector<QString> order;
    // The tab walk starts at the first listed control, so that control must exist.
    QWidget* first = Control<QWidget>(*dialog, c.controls[0].first);
    ASSERT_NE(first, nullptr);
    QWidget* w = first;
    // Keeps each focusable widget that has an object name, which the expected list takes to be its
    // id as a number; the cap of 50 ends the walk if the chain never comes back to the first
    // widget.
    do {
        if (!w->objectName().isEmpty() && w->focusPolicy() != Qt::NoFocus)
            order.push_back(w->objectName());
        w = w->nextInFocusChain();
    } while (w != first && order.size() < 50);
    std::vector<QString> expected;
    for (const auto& [id, text] : c.controls) {
        expected.push_back(QString::number(id));
        // An empty text means no text check: only controls with a listed text are looked up as
        // buttons.
        if (*text) {
            auto* button = Control<QAbstractButton>(*dialog, id);
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), QString::fromUtf8(text));
        }
    }
    // The order must match exactly, so any extra named, focusable widget in the chain fails the
    // test.
    EXPECT_EQ(order, expected);
}

// What a Japanese user would see first: a text cut at its control's edge,
// or one control drawn over another.
TEST_P(TemplateTest, TextsFitAndControlsDoNotOverlap)
{
    const TemplateCase& c = GetParam();
    CKeyManagerDlg manager(nullptr);
    std::unique_ptr<QDialog> dialog = c.make(manager);
    // Shown so that isVisible and the geometries reflect the laid-out dialog.
    dialog->show();
    const QRect client = dialog->rect();
    std::vector<QWidget*> controls;
    // Only direct children are checked, so widgets nested inside another child are not measured
    // here.
    for (QWidget* child : dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isVisible())
            continue;
        controls.push_back(child);
        const QString text = child->property("text").toString();
        EXPECT_TRUE(client.contains(child->geometry())) << text.toStdString() << " leaves the dialog";
        // A push button's size hint has a minimum width of the style; its text is what must fit.
        int needed = child->sizeHint().width();
        // The width needed is the text's advance without the mnemonic '&', plus 8 pixels.
        if (qobject_cast<QPushButton*>(child))
            needed = child->fontMetrics().horizontalAdvance(QString(text).remove('&')) + 8;
        // Only labels and buttons must fit their text; other controls are checked only for staying
        // inside the dialog.
        if (qobject_cast<QLabel*>(child) || qobject_cast<QAbstractButton*>(child)) {
            EXPECT_LE(needed, child->width()) << "cut: " << text.toStdString();
        }
    }
    // Every pair of visible controls is compared once, j always after i.
    for (size_t i = 0; i < controls.size(); ++i) {
        for (size_t j = i + 1; j < controls.size(); ++j) {
            // A group box frames its buttons.
            if (qobject_cast<QGroupBox*>(controls[i]) || qobject_cast<QGroupBox*>(controls[j]))
                continue;
            EXPECT_FALSE(controls[i]->geometry().intersects(controls[j]->geometry()))
                << controls[i]->property("text").toString().toStdString() << "/" << controls[i]->objectName().toStdString()
                << " overlaps " << controls[j]->property("text").toString().toStdString() << "/"
                << controls[j]->objectName().toStdString() << " at " << controls[i]->geometry().right() << " / "
                << controls[j]->geometry().left();
        }
    }
}

// One instance of both template tests per entry of Templates().
INSTANTIATE_TEST_SUITE_P(Dialogs, TemplateTest, ::testing::ValuesIn(Templates()));

// The labels of the fields, in tab order.
std::vector<std::string> FieldLabels(QDialog& dialog)
{
    std::vector<std::string> labels;
    // Maps each buddied field to its label's text; widgets without a buddy label are left out of
    // the walk's result.
    std::map<QWidget*, QString> byField;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        if (label->buddy())
            byField[label->buddy()] = label->text();
    // Starts the walk at the first widget after the dialog in the focus chain; check boxes give
    // their own text, other fields their label's text.
    QWidget* first = dialog.nextInFocusChain();
    QWidget* w = first;
    do {
        if (auto* box = qobject_cast<QCheckBox*>(w))
            labels.push_back(box->text().toStdString());
        else if (byField.count(w))
            labels.push_back(byField[w].toStdString());
        w = w->nextInFocusChain();
    } while (w != first && labels.size() < 50);
    return labels;
}

// The internet settings and the key creator's publishing fields ask for the
// same things: one wording, one order.
TEST_F(DialogTest, BothFtpLoginFormsUseTheSameLabelsInTheSameOrder)
{
    CKeyManagerDlg manager(nullptr);
    CInternetSettingDlg settings(nullptr);
    CKeyCreatorDialog creator(&manager);
    const std::vector<std::string> expected = {"FTP(&F)", "URL(&U)", "ユーザID(&I)", "パスワード(&P)", "匿名ユーザ(&A)"};
    EXPECT_EQ(FieldLabels(settings), expected);
    std::vector<std::string> publishing = FieldLabels(creator);
    // The key creator has more fields than the settings dialog, so only its first five labels are
    // compared.
    ASSERT_GE(publishing.size(), expected.size());
    publishing.resize(expected.size());
    EXPECT_EQ(publishing, expected);
}

}  // namespace
