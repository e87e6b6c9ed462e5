#pragma once
// Number and text forms of the answers of "qm724ctl serve": NR3 numbers, 7-bit ASCII, and the
// words a value parameter may be instead of a number. QtCore only.

#include "ScpiParser.h"

#include <QString>

namespace scpi {

// A number in NR3 form with `decimals` digits after the point: "+2.50000000E+00".
QString nr3(double value, int decimals = 8);
// The text with every character beyond 7-bit ASCII (and every control character but none) as
// '?': what a client that did not ask for UTF-8 gets.
QString asciiOnly(const QString &text);

// The words that may stand where a value or a range goes.
enum class ValueWord { Number, Min, Max, Def, Auto, Other };
// What a parameter is: a number, one of the words (long or short form, any case), or another.
ValueWord valueWordOf(const Param &p);

} // namespace scpi
