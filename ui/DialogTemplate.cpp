/*
 * Turns template sizes given in dialog units into pixels for the dialog font. DialogFont picks the
 * first installed family from a fixed list, and CDialogUnits measures that font once.
 * ApplyTemplate and Place then use those measured units to size a dialog and position its
 * controls.
 */
#include "ui/DialogTemplate.h"

#include <QDialog>
#include <QFontDatabase>
#include <QFontMetrics>

QFont DialogFont()
{
    QFont font;
    const QStringList families = QFontDatabase::families();
    // When none of these families is installed the default family stays; the point size is set
    // either way.
    for (const char* name : {"IPAGothic", "IPAPGothic", "Noto Sans CJK JP"}) {
        if (families.contains(QString::fromUtf8(name))) {
            font.setFamily(QString::fromUtf8(name));
            break;
        }
    }
    font.setPointSize(9);
    return font;
}

CDialogUnits::CDialogUnits(const QFont& font)
{
    QFontMetrics metrics(font);
    static const QString letters = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz");
    // The 52 letters are divided by 26, giving twice the average width, and +1 then /2 rounds it:
    // an advance of 312 px gives 12, then (12+1)/2 = 6, so X(4) = 6 px.
    m_baseX = (metrics.horizontalAdvance(letters) / 26 + 1) / 2;
    m_baseY = metrics.height();
}

void ApplyTemplate(QDialog& dialog, const CDialogUnits& units, int width, int height, const QString& caption)
{
    dialog.setFont(DialogFont());
    dialog.setWindowTitle(caption);
    dialog.setFixedSize(units.X(width), units.Y(height));
}

void Place(QWidget& control, const CDialogUnits& units, int x, int y, int width, int height)
{
    control.setGeometry(units.Rect(x, y, width, height));
}
