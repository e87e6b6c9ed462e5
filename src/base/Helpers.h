#pragma once
// Small helpers shared by every part of the tool. QtCore only, so the device core,
// the command-line tool and the tests can use them without a window.

#include <QString>

#include <cstdint>

bool isBlank(const QString &text);       // empty after trimming characters of code 32 or less
QString digitsOnly(const QString &text); // '0'..'9' only, in order
QString twoDigits(int n);                // "07" for 7, "12" for 12
// Four numbers 0 to 255 joined by dots ("192.168.1.225"), into out[0..4); false for anything else.
bool parseIPv4(const QString &text, std::uint8_t *out);
QString programFolder();                        // folder of the running program, no trailing separator


// Message boxes. The window installs a service that shows real boxes; tests install
// one that answers; without any, messages go to standard error and questions get "No".
class PromptService {
public:
    virtual ~PromptService() = default;
    virtual void info(const QString &text) = 0;
    virtual bool askYesNo(const QString &text) = 0;
};
void setPromptService(PromptService *service); // nullptr restores the default
void showInfo(const QString &text);
bool askYesNo(const QString &text);

// The busy popup. Same arrangement: the window installs the real popup.
class BusyPopupService {
public:
    virtual ~BusyPopupService() = default;
    virtual void show() = 0;
    virtual void hide() = 0;
};
void setBusyPopupService(BusyPopupService *service);
void showBusyPopup();
void hideBusyPopup();

// Shortest general decimal form of a number: up to 15 significant digits, no trailing
// zeros or point; fixed notation from 0.00001 up to 15 integer digits, otherwise
// scientific notation with 'E' ("1E-6", "1.5E20"). 0 gives "0".
QString floatToText(double value);
// Same digits written into a caller's buffer (at least 32 chars); returns the length.
// Used on the hot path of the reply decoder.
int floatToChars(double value, char *out);

// Parses a number typed by the operator ('.' as decimal point, surrounding blanks
// allowed). Returns false for empty or malformed text.
bool textToFloat(const QString &text, double *value);
