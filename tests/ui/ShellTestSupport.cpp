#include "tests/ui/ShellTestSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QThread>

#include <cstdlib>
#include <functional>
#include <memory>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <gtest/gtest.h>

#include "app/PelsundDlg.h"
#include "services/KeyPins.h"
#include "services/Repository.h"
#include "config/KeyPairList.h"
#include "ui/DestinationChooser.h"
#include "util/FileUtil.h"

void EnsureQtApplication()
{
    if (QApplication::instance())
        return;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "shell_tests";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);  // lives as long as the test process
}

bool WaitFor(const std::function<bool()>& done, int milliseconds)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

ShellFixture::ShellFixture()
{
    EnsureQtApplication();
    DestroyRepository();
    EXPECT_NE(GetRepository(), nullptr);
}

ShellFixture::~ShellFixture()
{
    m_window.reset();
    DestroyRepository();
}

void ShellFixture::AddDestinations(const std::vector<std::pair<std::string, std::string>>& destinations)
{
    CDestinationList& list = GetRepository()->GetDestinationList();
    for (const auto& [name, url] : destinations)
        EXPECT_TRUE(list.Insert(list.GetCount(), std::make_unique<CDestination>(name, url)));
}

void ShellFixture::AddNumbered(int count)
{
    std::vector<std::pair<std::string, std::string>> list;
    for (int i = 0; i < count; ++i)
        list.emplace_back("d" + std::to_string(i), "http://127.0.0.1/d" + std::to_string(i) + ".key");
    AddDestinations(list);
}

std::vector<std::string> ShellFixture::StoredNames() const
{
    CDestinationList fresh;
    EXPECT_TRUE(fresh.Load(data.Folders().data));
    std::vector<std::string> names;
    for (int i = 0; i < fresh.GetCount(); ++i)
        names.push_back(fresh.GetAt(i)->name);
    return names;
}

CPelsundDlg& ShellFixture::Window()
{
    if (!m_window) {
        m_window = std::make_unique<CPelsundDlg>();
        m_window->show();
    }
    return *m_window;
}

std::vector<std::string> ShellFixture::RowTexts()
{
    std::vector<std::string> rows;
    for (int i = 0; i < Window().List()->count(); ++i)
        rows.push_back(Window().List()->item(i)->text().toStdString());
    return rows;
}

namespace {

EVP_PKEY* LoadFixture(const std::string& fixture)
{
    std::string pem;
    EXPECT_TRUE(ReadSmallFile(std::string(VARNHOLT_TEST_SOURCE_DIR) + "/data/crypto/" + fixture, pem));
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    EXPECT_NE(key, nullptr);
    return key;
}

}  // namespace

std::string InstallFixtureKeyPair(const std::string& fixture, const std::string& name,
                                  const std::string& publicKeyFile)
{
    CKeyPair pair(LoadFixture(fixture));
    EXPECT_TRUE(pair.SaveToFile(pair.GetKeyFilePath()));
    CKeyPairList& list = GetRepository()->GetKeyPairList();
    EXPECT_TRUE(list.Insert(list.GetCount(),
                            std::make_unique<CKeyPairOfConf>(name, pair.GetIdentifier() + ".key")));
    if (!publicKeyFile.empty()) {
        std::string bytes;
        EXPECT_TRUE(pair.BuildPublicKeyFile(bytes));
        WriteFileBytes(publicKeyFile, bytes);
    }
    return pair.GetIdentifier();
}

std::string WriteForeignPublicKey(const std::string& fixture, const std::string& path)
{
    CKeyPair pair(LoadFixture(fixture));
    std::string bytes;
    EXPECT_TRUE(pair.BuildPublicKeyFile(bytes));
    WriteFileBytes(path, bytes);
    return pair.GetIdentifier();
}

void PinPublicKeyFile(const std::string& url, const std::string& publicKeyFile)
{
    std::unique_ptr<CPublicKey> key = CPublicKey::ReadFromFile(publicKeyFile);
    ASSERT_TRUE(key) << publicKeyFile;
    EXPECT_TRUE(PinKey(*GetRepository(), url, SeenKey(*key)));
}

void SetMTime(const std::string& path, long long seconds)
{
    timeval times[2] = {{static_cast<time_t>(seconds), 0}, {static_cast<time_t>(seconds), 0}};
    EXPECT_EQ(::utimes(path.c_str(), times), 0);
}

long long MTime(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<long long>(st.st_mtime) : -1;
}

std::string FirstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0).toStdString();
}

void AnswerChooserWhenShown(std::vector<int> rows, ChooserSeen* seen)
{
    auto poll = std::make_shared<std::function<void()>>();
    *poll = [rows, seen, weak = std::weak_ptr<std::function<void()>>(poll)] {
        auto* chooser = qobject_cast<CDestinationChooser*>(QApplication::activeModalWidget());
        if (!chooser) {
            if (auto again = weak.lock())
                QTimer::singleShot(20, [again] { (*again)(); });
            return;
        }
        if (seen)
            *seen = {chooser->windowTitle().toStdString(), chooser->List()->count()};
        if (rows.empty()) {
            QTest::keyClick(chooser, Qt::Key_Escape);
            return;
        }
        for (int row : rows)
            chooser->List()->item(row)->setCheckState(Qt::Checked);
        for (QPushButton* button : chooser->findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("OK"))
                button->click();
    };
    QTimer::singleShot(0, [poll] { (*poll)(); });
}
