// Brings a top-level window to the front and gives it the keyboard, also
// while another program has the focus (a second start asks for exactly that).
#pragma once

class QWidget;

void ActivateWindowFromElsewhere(QWidget* window);
