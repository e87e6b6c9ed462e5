/*
 * Small QtCore helpers for text checks, number formatting and parsing, plus two process-wide
 * hooks. Prompts and the busy popup both go through a service pointer that a caller installs. The
 * prompt pointer always falls back to a standard-error service, while the popup calls do nothing
 * until a service is set. floatToText wraps floatToChars, which rounds to 15 significant digits
 * first and then picks fixed or scientific notation from the exponent of that rounded value.
 */
#include "base/Helpers.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstring>

// Any character above code 32 makes the text non-blank, and empty text counts as blank.
bool isBlank(const QString &text) {
    for (QChar c : text)
        if (c.unicode() > 32) return false;
    return true;
}

QString digitsOnly(const QString &text) {
    QString out;
    for (QChar c : text)
        if (c >= u'0' && c <= u'9') out.append(c);
    return out;
}

QString twoDigits(int n) {
    // Only values below 10 get a leading zero: 7 gives "07" and 12 gives "12".
    return n < 10 ? QStringLiteral("0") + QString::number(n) : QString::number(n);
}

QString programFolder() {
    QString dir = QCoreApplication::applicationDirPath();
    // The size() > 1 test keeps a lone "/" as the root instead of chopping it to an empty string.
    while (dir.size() > 1 && (dir.endsWith(u'/') || dir.endsWith(u'\\')))
        dir.chop(1);
    return dir;
}

namespace {
class StderrPrompts final : public PromptService {
public:
    void info(const QString &text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
    // Without an installed service every question is answered no, so callers always take their no
    // branch.
    bool askYesNo(const QString &text) override {
        std::fprintf(stderr, "%s (answered: no)\n", qPrintable(text));
        return false;
    }
};
StderrPrompts g_defaultPrompts;
PromptService *g_prompts = &g_defaultPrompts;
BusyPopupService *g_waitPopup = nullptr;
} // namespace

void setPromptService(PromptService *service) {
    // A null argument restores the standard-error default, so g_prompts is never null and showInfo
    // and askYesNo need no check.
    g_prompts = service ? service : &g_defaultPrompts;
}
void showInfo(const QString &text) {
    g_prompts->info(text);
}
bool askYesNo(const QString &text) {
    return g_prompts->askYesNo(text);
}

void setBusyPopupService(BusyPopupService *service) {
    g_waitPopup = service;
}
void showBusyPopup() {
    // Until a popup service is installed, show and hide do nothing.
    if (g_waitPopup) g_waitPopup->show();
}
void hideBusyPopup() {
    if (g_waitPopup) g_waitPopup->hide();
}

int floatToChars(double value, char *out) {
    if (value == 0 || !std::isfinite(value)) {
        if (std::isnan(value)) return std::snprintf(out, 32, "NAN");
        if (std::isinf(value)) return std::snprintf(out, 32, value < 0 ? "-INF" : "INF");
        out[0] = '0';
        out[1] = 0;
        return 1;
    }
    // Round to 15 significant digits first; the exponent after rounding decides the notation.
    char sci[40];
    // Rounding first matters: 999999999999999.9 prints as 1.00000000000000e+15, so exponent 15
    // sends it to scientific "1E15", although its unrounded exponent is 14.
    std::snprintf(sci, sizeof sci, "%.14e", value);
    const char *e = std::strchr(sci, 'e');
    const int exp = std::atoi(e + 1);
    int len;
    if (exp >= -5 && exp < 15) {
        // Printing 14 - exp decimals keeps 15 significant digits: 1234.5 has exp 3, prints as
        // 1234.50000000000 and is trimmed to 1234.5.
        len = std::snprintf(out, 32, "%.*f", 14 - exp, value);
        // Trailing zeros are stripped only when a point is present, so an integer such as 1200
        // keeps its zeros.
        if (std::memchr(out, '.', len)) {
            while (len > 0 && out[len - 1] == '0')
                --len;
            if (len > 0 && out[len - 1] == '.') --len;
        }
        out[len] = 0;
        if (len == 2 && out[0] == '-' && out[1] == '0') { // -0 after rounding
            out[0] = '0';
            out[1] = 0;
            len = 1;
        }
        return len;
    }
    // Scientific: mantissa without trailing zeros, then E and the exponent without padding.
    int mlen = int(e - sci);
    // Example: 1.50000000000000e+20 leaves the mantissa 1.5, and appending E20 gives 1.5E20;
    // 0.000001 gives 1E-6.
    while (mlen > 0 && sci[mlen - 1] == '0')
        --mlen;
    if (mlen > 0 && sci[mlen - 1] == '.') --mlen;
    std::memcpy(out, sci, mlen);
    len = mlen + std::snprintf(out + mlen, 32 - mlen, "E%d", exp);
    return len;
}

QString floatToText(double value) {
    char buf[48];
    const int n = floatToChars(value, buf);
    return QString::fromLatin1(buf, n);
}

bool textToFloat(const QString &text, double *value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    bool ok = false;
    // On any failure *value is left untouched, and infinities and NaN are refused.
    const double v = t.toDouble(&ok); // C locale: '.' is the decimal point
    if (!ok || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

bool parseIPv4(const QString &text, std::uint8_t *out) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4) return false;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        const int v = parts[i].toInt(&ok);
        // Empty parts and parts longer than three characters are refused. On failure, out[] may
        // already hold the parts before the bad one.
        if (!ok || v < 0 || v > 255 || parts[i].isEmpty() || parts[i].size() > 3) return false;
        out[i] = std::uint8_t(v);
    }
    return true;
}
