#pragma once
// One signal range of a module type, and the catalog of all of them.

#include <QMetaType>
#include <QString>

#include <vector>

struct TQm720dw {
    int Code = 0;
    QString Name;
    double Low = 0;
    double High = 0;
    QString Unit;
    QString Format;
};
Q_DECLARE_METATYPE(TQm720dw)

struct TQM720sub;

// The ranges of a module type in list order; empty for a type outside the catalog.
const std::vector<TQm720dw> &RangeCatalog(int moduleType);
// Replaces the record's range list with the catalog of its ModuleType.
void BuildRangeList(TQM720sub &record);
// Looks a range up by catalog name or by its code written in decimal. For the switch
// modules, whose two items share code 1, the code finds the first item.
const TQm720dw *FindRange(int moduleType, const QString &nameOrCode);
