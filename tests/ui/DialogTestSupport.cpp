/*
 * Shared machinery for the dialog tests, with one QApplication for the whole test program. A gtest
 * global environment creates that application once, on the offscreen platform unless
 * QT_QPA_PLATFORM is already set. DialogTest fixtures get the repository from GetRepository and
 * destroy it in their destructor. Free helpers reach controls through their numeric object names
 * to type, read and click. Message texts are mapped back to string-table numbers, and a table of
 * FTP addresses drives the check of the plain-FTP note.
 */
#include "tests/ui/DialogTestSupport.h"

#include <cctype>

#include <QTest>

namespace {

// One QApplication for the whole test program.
class QtEnvironment : public ::testing::Environment {
public:
    // An existing application is reused. argc and argv are static because QApplication keeps
    // referring to them for as long as it lives. The application is never deleted and lasts until
    // the program ends.
    void SetUp() override
    {
        if (!QApplication::instance()) {
            if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
                qputenv("QT_QPA_PLATFORM", "offscreen");
            static int argc = 1;
            static char name[] = "dialog_tests";
            static char* argv[] = {name, nullptr};
            new QApplication(argc, argv);
        }
    }
};

// Registration runs during static initialisation, before any test. gtest takes ownership of the
// environment object.
[[maybe_unused]] ::testing::Environment* const g_qt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

DialogTest::DialogTest() = default;

// The destructor body runs before members such as the data folder are destroyed, so the repository
// is gone before its folder is removed.
DialogTest::~DialogTest()
{
    DestroyRepository();
}

// With no repository there is no reference to return, so the failure is recorded and the whole
// test program stops.
CPelsundRepository& DialogTest::Repo()
{
    CPelsundRepository* repository = GetRepository();
    if (!repository) {
        ADD_FAILURE() << "repository did not load";
        std::abort();
    }
    return *repository;
}

std::string Slug(const std::string& text)
{
    if (text.empty())
        return "empty";
    std::string slug;
    for (char c : text)
        slug += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return slug;
}

// Linear scan of numbers 100 to 1999. Empty entries are skipped, so an empty text never matches an
// unused number. When two numbers share a text, the lowest one wins.
int TextId(const QString& text)
{
    for (int id = 100; id < 2000; ++id) {
        if (!LoadString(id).empty() && QString::fromStdString(LoadString(id)) == text)
            return id;
    }
    return -1;
}

// A failing ASSERT_TRUE here returns only from this helper, not from the calling test.
void DialogTest::SetPublishing(const std::string& ftpUrl, const std::string& url)
{
    CInternetSetting& setting = Repo().GetInternetSetting();
    setting.ftp = ftpUrl;
    setting.user = "carol";
    setting.SetPassword("pw");
    setting.url = url;
    ASSERT_TRUE(setting.Save());
}

// One entry per message box, in the order shown. A text that matches no table entry gives -1.
std::vector<int> DialogTest::MessageIds() const
{
    std::vector<int> ids;
    for (const auto& message : prompter.messages)
        ids.push_back(TextId(message.text));
    return ids;
}

// A missing control has already failed the test inside Control, and then nothing is typed. setText
// emits textChanged, so dialogs that follow typing react as if the user typed.
void SetText(QWidget& dialog, int id, const std::string& text)
{
    if (auto* edit = Control<QLineEdit>(dialog, id))
        edit->setText(QString::fromStdString(text));
}

// Gives "" both for an empty field and for a missing one. Control has already failed the test in
// the second case.
std::string GetText(QWidget& dialog, int id)
{
    auto* edit = Control<QLineEdit>(dialog, id);
    return edit ? edit->text().toStdString() : std::string();
}

// click() emits clicked synchronously, so the dialog's handler has run by the time Click returns.
// In these tests, 1 is OK and 2 is Cancel.
void Click(QWidget& dialog, int id)
{
    auto* button = Control<QPushButton>(dialog, id);
    if (button)
        button->click();
}

void ExpectPlainFtpNote(QWidget& dialog)
{
    QWidget* note = Control(dialog, 1480);
    ASSERT_NE(note, nullptr);
    struct Case {
        const char* ftp;
        bool shown;
    } cases[] = {
        {"ftp://h/k.key", true}, {"ftpes://h/k.key", false}, {"FTP://h/k.key", true},
        {"ftps://h/k.key", false}, {"", false}, {"ftp://", true}, {"sftp://h/k.key", false},
    };
    for (const Case& c : cases) {
        SetText(dialog, 1015, c.ftp);
        EXPECT_EQ(note->isHidden(), !c.shown) << c.ftp;
    }
    EXPECT_TRUE(dialog.rect().contains(note->geometry())) << "inside the dialog";
    for (int id : {1015, 1016, 1017, 1018, 1019}) {
        QWidget* other = Control(dialog, id);
        if (other)
            EXPECT_FALSE(note->geometry().intersects(other->geometry())) << id;
    }
}

// The wait's result is ignored. The focus checks that follow show whether activation took place.
void ShowActive(QWidget& dialog)
{
    dialog.show();
    dialog.activateWindow();
    QApplication::setActiveWindow(&dialog);
    (void)QTest::qWaitForWindowActive(&dialog, 1000);
}

// Object names are control numbers, so callers compare against strings such as "1022". An empty
// string means no control has the focus.
QString FocusId(QWidget& dialog)
{
    QWidget* focus = dialog.focusWidget();
    return focus ? focus->objectName() : QString();
}
