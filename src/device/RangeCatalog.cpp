#include "device/TQM720sub.h"
#include "device/TQm720dw.h"

#include <map>

namespace {
using Catalog = std::map<int, std::vector<TQm720dw>>;

TQm720dw R(int code, const char *name, double low, double high, const char *unit, const char *fmt) {
    return TQm720dw{code, QString::fromUtf8(name), low,
                    high, QString::fromUtf8(unit), QString::fromUtf8(fmt)};
}

const Catalog &catalog() {
    static const Catalog c = [] {
        Catalog m;
        m[16] = {
            R(28, "通道关", 0, 0, "－", "0"),
            R(0, "100mV", 0, 100, "mV", "0.0000"),
            R(1, "-100mV", -100, 0, "mV", "0.0000"),
            R(2, "1V", 0, 1, "V", "0.000000"),
            R(3, "-1V", -1, 0, "V", "0.000000"),
            R(4, "10V", 0, 10, "V", "0.00000"),
            R(5, "-10V", -10, 0, "V", "0.00000"),
            R(6, "25mA+24V", 0, 25, "mA", "0.0000"),
            R(7, "25mA 无源", 0, 25, "mA", "0.0000"),
            R(9, "4000Ω", 0, 4000, "Ω", "0.00"),
            R(10, "400Ω", 0, 400, "Ω", "0.000"),
            R(11, "40Ω", 0, 40, "Ω", "0.0000"),
            R(12, "50000Hz", 0, 50000, "Hz", "0.00"),
            R(100, "TC-S", -20, 1768, "℃", "0.0"),
            R(101, "TC-R", -20, 1768, "℃", "0.0"),
            R(102, "TC-J", -200, 1200, "℃", "0.0"),
            R(103, "TC-K", -240, 1372, "℃", "0.0"),
            R(104, "TC-T", -200, 400, "℃", "0.0"),
            R(105, "TC-N", -200, 1300, "℃", "0.0"),
            R(106, "TC-E", -240, 1000, "℃", "0.0"),
            R(107, "TC-B", 600, 1820, "℃", "0.0"),
            R(200, "RTD-Pt100", -200, 850, "℃", "0.0"),
            R(201, "RTD-Pt1000", -200, 850, "℃", "0.0"),
            R(202, "RTD-Cu50", -50, 150, "℃", "0.0"),
            R(203, "RTD-BA1", -200, 650, "℃", "0.0"),
            R(204, "RTD-BA3", -50, 100, "℃", "0.0"),
            R(205, "RTD-G", -50, 150, "℃", "0.0"),
        };
        m[32] = {
            R(28, "通道关", 0, 0, "－", "0"),
            R(0, "±10V", -10, 10, "V", "0.00000"),
            R(2, "±25mA 无源", -25, 25, "mA", "0.0000"),
        };
        m[33] = {
            R(28, "通道关", 0, 0, "－", "0"),
            R(0, "±10V", -10, 10, "V", "0.00000"),
            R(2, "±25mA 无源", -25, 25, "mA", "0.0000"),
            R(4, "±1V", -1, 1, "V", "0.000000"),
            R(6, "±100mV", -100, 100, "mV", "0.0000"),
            R(8, "±100V", -100, 100, "V", "0.0000"),
            R(10, "500Ω3线", 0, 500, "Ω", "0.000"),
            R(11, "500Ω4线", 0, 500, "Ω", "0.000"),
            R(200, "RTD-Pt100 3线", -200, 850, "℃", "0.0"),
            R(216, "RTD-Pt100 4线", -200, 850, "℃", "0.0"),
        };
        m[48] = {
            R(1, "开关(无源)", 0, 1, "通断", "0"),
            R(1, "开关(+24V)", 0, 1, "通断", "0"),
        };
        m[64] = m[48];
        return m;
    }();
    return c;
}
} // namespace

const std::vector<TQm720dw> &RangeCatalog(int moduleType) {
    static const std::vector<TQm720dw> none;
    const auto &c = catalog();
    const auto it = c.find(moduleType);
    return it == c.end() ? none : it->second;
}

void BuildRangeList(TQM720sub &record) {
    record.Ranges = RangeCatalog(record.ModuleType);
}

const TQm720dw *FindRange(int moduleType, const QString &nameOrCode) {
    const auto &list = RangeCatalog(moduleType);
    for (const auto &item : list)
        if (item.Name == nameOrCode) return &item;
    bool isNumber = false;
    const int code = nameOrCode.trimmed().toInt(&isNumber);
    if (isNumber)
        for (const auto &item : list)
            if (item.Code == code) return &item;
    return nullptr;
}
