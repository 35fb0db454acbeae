// What the shell's widget tests share: one offscreen QApplication, a
// throw-away data folder with the repository loaded from it, a scripted
// prompter, and key pairs from the fixture keys.
#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestDataDir.h"
#include "ui/Prompter.h"

class CPelsundDlg;

// Creates the QApplication on first use (offscreen unless told otherwise).
void EnsureQtApplication();

// Waits, processing events, until done() holds or the time is up.
bool WaitFor(const std::function<bool()>& done, int milliseconds = 5000);

class ShellFixture {
public:
    ShellFixture();
    ~ShellFixture();

    // Adds destinations to the list (and dest.conf) before a window is made.
    void AddDestinations(const std::vector<std::pair<std::string, std::string>>& destinations);
    // Destinations "d0".."d<count-1>" with distinct URLs.
    void AddNumbered(int count);
    // The names in dest.conf as a fresh load sees them.
    std::vector<std::string> StoredNames() const;
    // The main window over the current destination list, shown offscreen.
    CPelsundDlg& Window();
    std::vector<std::string> RowTexts();

    TestDataDir data;
    CScriptedPrompter prompter;

private:
    CScopedPrompter m_scope{&prompter};
    std::unique_ptr<CPelsundDlg> m_window;
};

// A key pair of the user from a fixture key ("rsa2048-a.pem" / "rsa2048-b.pem"),
// listed under name; returns its identifier. publicKeyFile, when given,
// receives its public-key file.
std::string InstallFixtureKeyPair(const std::string& fixture, const std::string& name,
                                  const std::string& publicKeyFile = {});
// A public-key file for a fixture key that the user does not hold.
std::string WriteForeignPublicKey(const std::string& fixture, const std::string& path);

// Pins the key of a public-key file for url, as the user's confirmation of
// a first key does.
void PinPublicKeyFile(const std::string& url, const std::string& publicKeyFile);
// The first line of a message box's text: the message a failure begins with.
std::string FirstLine(const QString& text);

// Answers the destination chooser once it shows: ticks rows and presses OK,
// or with no rows presses Escape. seen (when given) receives its caption and
// how many destinations it listed.
struct ChooserSeen {
    std::string title;
    int rows = 0;
};
void AnswerChooserWhenShown(std::vector<int> rows, ChooserSeen* seen = nullptr);

// Sets a file's last-write time (seconds since the epoch).
void SetMTime(const std::string& path, long long seconds);
long long MTime(const std::string& path);
