#pragma once
// One signal range of a module type, and the catalog of all of them.

#include <QMetaType>
#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

struct RangeItem {
    int code = 0;
    QString name;
    double low = 0;
    double high = 0;
    QString unit;
    QString format;
    // How values of the range travel: an output value as value x 10^decimals, a reading as a
    // whole number divided by 10^decimals. -1 where no scaled value travels.
    int decimals = -1;
};
Q_DECLARE_METATYPE(RangeItem)

struct ChannelRecord;

// The ranges of a module type in list order; empty for a type outside the catalog.
const std::vector<RangeItem> &rangeCatalog(int moduleType);
// Replaces the record's range list with the catalog of its moduleType.
void buildRangeList(ChannelRecord &record);
// Looks a range up by catalog name or by its code written in decimal. For the switch
// modules, whose two items share code 1, the code finds the first item.
const RangeItem *findRange(int moduleType, const QString &nameOrCode);

// The name and the unit as the window shows them, in the programs' language (the catalog's own
// text when it has no translation).
QString rangeDisplayName(const RangeItem &item);
QString rangeDisplayUnit(const RangeItem &item);

// --- scales on the wire ------------------------------------------------------------------------
// The range code of a reading block's byte 3: codes from 200 stand as they are, below that the
// read bits (0x20 and up) are taken off.
inline int readingRangeCode(std::uint8_t rangeByte) {
    return rangeByte >= 200 ? rangeByte : (rangeByte & 0x1F);
}
// The decimals of a reading in a range code, from the measuring modules' list (the odd codes
// below 10 are the negative halves of the even code below them); none for a code no measuring
// module reports, whose readings cannot be scaled.
std::optional<int> readingScale(int code);
// The factor of the plain output block for a range code of the output module (the pulse
// parameter codes included); 1 for a code without one.
double outputFactor(int rangeCode);
