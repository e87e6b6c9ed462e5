/*
 * Formats answer values and sorts value parameters. nr3 prints a number in exponent form, and
 * asciiOnly keeps only printable 7-bit characters. valueWordOf maps a parameter to Number, MIN,
 * MAX, DEF or AUTO (long or short form, any case), or Other.
 */
#include "ScpiWords.h"

#include <cmath>
#include <cstdio>

namespace scpi {

QString nr3(double value, int decimals) {
    if (!std::isfinite(value)) return QStringLiteral("+9.9E+37"); // SCPI's "not a number"
    char text[48];
    // The zero test turns -0.0 into +0.0, so zero prints without a minus sign. With 8 decimals,
    // 2.5 gives "+2.50000000E+00".
    std::snprintf(text, sizeof text, "%+.*E", decimals, value == 0 ? 0.0 : value);
    return QString::fromLatin1(text);
}

QString asciiOnly(const QString &text) {
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() > 0x7e || c.unicode() < 0x20) c = u'?';
    return out;
}

ValueWord valueWordOf(const Param &p) {
    if (p.kind == Param::Kind::Number) return ValueWord::Number;
    if (p.kind != Param::Kind::Word) return ValueWord::Other;
    const QString w = p.text.toUpper();
    if (w == QLatin1String("MIN") || w == QLatin1String("MINIMUM")) return ValueWord::Min;
    if (w == QLatin1String("MAX") || w == QLatin1String("MAXIMUM")) return ValueWord::Max;
    if (w == QLatin1String("DEF") || w == QLatin1String("DEFAULT")) return ValueWord::Def;
    if (w == QLatin1String("AUTO")) return ValueWord::Auto;
    return ValueWord::Other;
}

} // namespace scpi
