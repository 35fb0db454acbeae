/*
 * Builds the about box on a 235 by 100 dialog-unit template: an icon, the version line, the
 * description, the library line, the licence text and a default OK button that accepts. Every
 * position and size goes through the same CDialogUnits, so the layout scales with the dialog font.
 * Fixed texts pass through StaticText, and texts from the string table are shown as loaded.
 */
#include "app/AboutDlg.h"

#include <QIcon>
#include <QLabel>
#include <QPushButton>

#include "app/PelsundDlg.h"
#include "res/StringTable.h"
#include "ui/DialogTemplate.h"

namespace {

// A label shows "&" as it stands: the template's "&&" is one ampersand.
QString StaticText(const char* text)
{
    return QString::fromUtf8(text).replace(QStringLiteral("&&"), QStringLiteral("&"));
}

}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    // The units come from the dialog font, and every Place call below converts its dialog-unit
    // rectangle through them.
    const CDialogUnits du(DialogFont());
    ApplyTemplate(*this, du, 235, 100, QString::fromStdString(LoadString(Str::AboutCaption)));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("icon"));
    Place(*icon, du, 11, 17, 20, 20);
    const int side = std::min(icon->width(), icon->height());
    // The pixmap is asked for at the placed label's smaller side, capped at 32. A label of 30 by
    // 28 pixels asks for 28; one of 40 by 38 asks for 32.
    icon->setPixmap(AppIcon().pixmap(side >= 32 ? 32 : side));
    icon->setAlignment(Qt::AlignCenter);

    auto* version = new QLabel(StaticText("Varnholt Version 1.0.0.2"), this);
    Place(*version, du, 40, 10, 130, 8);
    // What the program is for and under which licence, for whoever meets it first here.
    auto* description = new QLabel(QString::fromStdString(LoadString(Str::AboutDescription)), this);
    description->setObjectName(QStringLiteral("description"));
    description->setWordWrap(true);
    Place(*description, du, 40, 22, 188, 18);
    auto* library = new QLabel(StaticText("RSA && AES key generator powered by OpenSSL"), this);
    Place(*library, du, 40, 44, 188, 8);
    auto* licence = new QLabel(QString::fromStdString(LoadString(Str::AboutLicence)), this);
    licence->setObjectName(QStringLiteral("licence"));
    licence->setWordWrap(true);
    Place(*licence, du, 40, 56, 188, 18);

    // As the default button, OK is pressed by Enter from anywhere in the box.
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setDefault(true);
    Place(*ok, du, 178, 79, 50, 14);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}
