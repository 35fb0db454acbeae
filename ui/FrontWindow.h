// The front-window register: whoever runs a modal window names it here for
// the time of its run, so a second start of the program brings that window
// forward.
#pragma once

class QWidget;

class IFrontWindowHolder {
public:
    virtual ~IFrontWindowHolder() = default;
    virtual QWidget* FrontWindow() const = 0;
    virtual void SetFrontWindow(QWidget* window) = 0;
};

// The main window registers itself while it runs (nullptr when none).
void RegisterFrontWindowHolder(IFrontWindowHolder* holder);
IFrontWindowHolder* FrontWindowHolder();

// Gives the keyboard back to the window that opened a nested one which has
// just closed: some window managers (openbox) leave nothing active then.
void ActivateOpener(QWidget* opener);

// Sets the register to shown now and back to opener when it ends, and
// activates opener again.
class CFrontWindowScope {
public:
    CFrontWindowScope(QWidget* shown, QWidget* opener);
    ~CFrontWindowScope();
    CFrontWindowScope(const CFrontWindowScope&) = delete;
    CFrontWindowScope& operator=(const CFrontWindowScope&) = delete;

private:
    QWidget* m_opener;
};
