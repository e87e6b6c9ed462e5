#pragma once
// Small helpers shared by every part of the tool. QtCore only, so the device core,
// the command-line tool and the tests can use them without a window.

#include <QString>

bool IsBlank(const QString &text);       // empty after trimming characters of code 32 or less
QString DigitsOnly(const QString &text); // '0'..'9' only, in order
QString TwoDigits(int n);                // "07" for 7, "12" for 12
QString ExeDir();                        // folder of the running program, no trailing separator

// Waits until `ms` milliseconds have passed, dispatching every event meanwhile
// (a nested event loop). Returns at once for 0 or less.
void DelayPumping(int ms);

// Message boxes. The window installs a service that shows real boxes; tests install
// one that answers; without any, messages go to standard error and questions get "No".
class PromptService {
public:
    virtual ~PromptService() = default;
    virtual void info(const QString &text) = 0;
    virtual bool askYesNo(const QString &text) = 0;
};
void SetPromptService(PromptService *service); // nullptr restores the default
void ShowInfo(const QString &text);
bool AskYesNo(const QString &text);

// The busy popup. Same arrangement: the window installs the real popup.
class WaitPopupService {
public:
    virtual ~WaitPopupService() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
};
void SetWaitPopupService(WaitPopupService *service);
void ShowWaitPopup();
void HideWaitPopup();

// Shortest general decimal form of a number: up to 15 significant digits, no trailing
// zeros or point; fixed notation from 0.00001 up to 15 integer digits, otherwise
// scientific notation with 'E' ("1E-6", "1.5E20"). 0 gives "0".
QString FloatToText(double value);
// Same digits written into a caller's buffer (at least 32 chars); returns the length.
// Used on the hot path of the reply decoder.
int FloatToChars(double value, char *out);

// Parses a number typed by the operator ('.' as decimal point, surrounding blanks
// allowed). Returns false for empty or malformed text.
bool TextToFloat(const QString &text, double *value);
