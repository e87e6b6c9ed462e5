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
//
// What is here needs a filter over the whole window (and its dialogs): the Tab order spans the
// parts and treats the sixteen rows as one stop that remembers its row; the row keys move
// between rows of another part; Return clicks buttons of dialogs made anywhere; the Alt letters
// must be unique across all parts in each language, so they are chosen in one table. Accessible
// names, buddies and the order inside a part are set by each part where its controls are made.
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
} // namespace keyboard
