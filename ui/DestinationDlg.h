// The dialog in which the user creates a destination or changes one: the name
// must be given and unique, the URL an unused http(s) URL that serves a
// public key (the last two the user may override). A key other than the one
// recorded for the URL is shown and asked about before the dialog closes.
#pragma once

#include <memory>
#include <string>

#include <QDialog>

#include "services/KeyPins.h"

class CDestination;
class QLabel;
class QLineEdit;

// Asks before a downloaded key that NeedsConfirming is stored or used for
// the destination name, with its fingerprint; true on a deliberate Yes.
// Cancel is the default.
bool AskToTrustKey(QWidget* owner, const std::string& name, const PinCheck& check, KeyUse use);

class CDestinationDlg : public QDialog {
    Q_OBJECT
public:
    // destination: a copy of the one to modify, with its list index; nullptr
    // (index -1) makes a new one. presetUrl fixes the URL of a new destination.
    CDestinationDlg(QWidget* parent, std::unique_ptr<CDestination> destination, int index,
                    const std::string& presetUrl = {});
    ~CDestinationDlg() override;

    // The destination as edited; the caller owns it whatever the outcome.
    std::unique_ptr<CDestination> TakeDestination();
    // The key read from the URL at OK, as the user confirmed it; unknown when
    // the user overrode the check.
    const KeySeen& CheckedKey() const { return m_checked; }

public slots:
    void OnOK();

private:
    bool CheckFields();
    bool CheckPublicKey();
    // The fingerprint line: the key recorded for url, or the one it serves now.
    void ShowRecordedKey(const std::string& url);
    void ShowServedKey(const std::string& fingerprint);

    std::string m_name;
    std::string m_url;
    std::unique_ptr<CDestination> m_destination;
    int m_index;
    QLineEdit* m_nameEdit = nullptr;
    QLineEdit* m_urlEdit = nullptr;
    QLabel* m_fingerprintCaption = nullptr;
    QLabel* m_fingerprint = nullptr;
    bool m_presetUrl = false;
    KeySeen m_checked;
};
