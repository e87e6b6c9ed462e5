#pragma once
// One signal range of a module type, and the catalog of all of them.

#include <QMetaType>
#include <QString>

#include <vector>

struct RangeItem {
    int code = 0;
    QString name;
    double low = 0;
    double high = 0;
    QString unit;
    QString format;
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
