// Windows are laid out from their templates in dialog units: x * average
// character width / 4, y * character height / 8 of the dialog font.
#pragma once

#include <QFont>
#include <QRect>
#include <QString>

class QDialog;
class QWidget;

// The Japanese UI font (IPA Gothic or Noto Sans CJK JP, 9 point).
QFont DialogFont();

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);
    int X(int units) const { return units * m_baseX / 4; }
    int Y(int units) const { return units * m_baseY / 8; }
    QRect Rect(int x, int y, int width, int height) const { return QRect(X(x), Y(y), X(width), Y(height)); }

private:
    int m_baseX;
    int m_baseY;
};

// Gives a dialog its font, fixed client size and caption from a template.
void ApplyTemplate(QDialog& dialog, const CDialogUnits& units, int width, int height, const QString& caption);
// Places a child control at its template position.
void Place(QWidget& control, const CDialogUnits& units, int x, int y, int width, int height);
