/*
 * Helpers for choosing and using a HID device. They match a device by its product text or vendor
 * id, format the chooser's line for it, and size its output report. The size comes from walking
 * the report descriptor.
 */
#include "link/HidBackend.h"

#include <map>
#include <vector>

// The vendor id is compared as four upper-case hex digits, so 0x72AB ("72AB") matches.
bool isQm724Device(const QString &product, quint16 vendorId) {
    return product.contains(QStringLiteral("724")) || hexId(vendorId).startsWith(QStringLiteral("72"));
}

QString hexId(quint16 id) {
    return QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper();
}

// Vendor id in hex, product id in decimal: 0x1234 and 10 give "VID:1234  PID:10".
QString chooserLine(quint16 vendorId, quint16 productId) {
    return QStringLiteral("VID:") + hexId(vendorId) + QStringLiteral("  PID:") + QString::number(productId);
}

// Walks the descriptor's short items, keeping report size, count and id as globals, with Push and
// Pop. It adds each Output item's bits to its report id and returns the largest total in bytes
// plus one id byte. It returns 0 when there is no output or an item runs past the end.
int outputReportLength(const QByteArray &descriptor) {
    struct Globals {
        quint32 reportSize = 0, reportCount = 0, reportId = 0;
    };
    Globals g;
    std::vector<Globals> stack;
    std::map<quint32, quint64> bits; // output bits per report id
    const auto *d = reinterpret_cast<const quint8 *>(descriptor.constData());
    const qsizetype n = descriptor.size();
    qsizetype i = 0;
    while (i < n) {
        const quint8 prefix = d[i];
        // A long item is the prefix, a data-size byte, a tag byte and its data.
        if (prefix == 0xFE) { // long item: data size in the next byte, skipped whole
            if (i + 1 >= n) return 0;
            i += 3 + d[i + 1];
            continue;
        }
        // The size code 3 stands for 4 data bytes.
        const int size = (prefix & 3) == 3 ? 4 : (prefix & 3);
        if (i + 1 + size > n) return 0;
        quint32 value = 0;
        for (int k = 0; k < size; ++k)
            value |= quint32(d[i + 1 + k]) << (8 * k);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 1) { // global
            switch (tag) {
            case 7:
                g.reportSize = value;
                break;
            case 8:
                g.reportId = value;
                break;
            case 9:
                g.reportCount = value;
                break;
            case 10:
                stack.push_back(g);
                break;
            case 11:
                if (!stack.empty()) {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            default:
                break;
            }
        } else if (type == 0 && tag == 9) { // main item: Output
            bits[g.reportId] += quint64(g.reportSize) * g.reportCount;
        }
        i += 1 + size;
    }
    quint64 best = 0;
    for (const auto &[id, b] : bits)
        best = std::max(best, b);
    if (best == 0) return 0;
    // 64 items of 8 bits make 512 bits, so 64 bytes plus 1 gives 65; the result is capped at
    // 65536.
    return int(std::min<quint64>((best + 7) / 8 + 1, 1 << 16));
}
