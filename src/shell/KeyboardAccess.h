#pragma once
// Keyboard access to the main window and its dialogs, and the names assistive tools read.
//
// - Return and keypad Enter on a focused push button, tool button or check box click it, in the
//   main window and in every dialog while a main window exists.
// - Tab runs through the main window in a fixed order: connection bar, options, the channel
//   rows, group commands, step panel, trend panel, trace, "关于" / "关闭". The rows count as one
//   stop group: Tab enters them at the current row (the one last focused) and leaves after its
//   last control. Ctrl+Up / Ctrl+Down (plain Up / Down on buttons, check boxes and value edits)
//   move to the same column of the row above or below, Ctrl+Home / Ctrl+End to the first or last
//   row, and typing a channel number on a row's button or check box goes to that row ("1" then
//   "6" within a second: channel 16). Tables are one stop each; the arrows move inside them.
// - Alt+letter clicks the main actions in both languages. The letters are fixed per language
//   when the window is built; in English the letter is underlined in the button's text (put
//   back whenever the window changes the text, e.g. "终止"). Each action's tooltip shows its
//   shortcut.
// - Every control gets an accessible name in the window's language: the row controls by
//   channel and column ("CH3 range", "CH3 switch 5"), the icon-only buttons by their tooltip,
//   other fields by the label on their left or the group around them. Dialogs are named when
//   they are shown.
//
// Controls are found by their object names only, so the window may arrange them as it likes.

#include <QChar>
#include <QList>
#include <QString>

class QWidget;

// Gives `window` (the main window, fully built) the behaviour above. Call once, at the end of
// its constructor; it lasts as long as the window.
void installKeyboardAccess(QWidget &window);

namespace keyboard {
// The letter of the Alt shortcut of a main action (its button's object name), or a null
// QChar when the window has no such action.
QChar mnemonicLetter(const QWidget &window, const QString &buttonName);
// The controls Tab visits from the start of the window, in order, as the window is now.
QList<QWidget *> tabOrder(const QWidget &window);
// Names every control under `root` that has no accessible name of its own yet (run for the
// main window, its panels and dialogs automatically).
void nameControls(QWidget &root);
} // namespace keyboard
