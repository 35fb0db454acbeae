# The desktop program (start-up, guard, main window) arrives here.
