#pragma once
// The step table as the window's grid shows and edits it: the cells' texts (a StepTable) and
// their background colours, one flat array each. A table of a million cells stays a few dozen
// megabytes, and loading one is a single reset of the view instead of an item per cell.

#include "steps/StepTable.h"

#include <QAbstractTableModel>
#include <QColor>

#include <vector>

class StepGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static inline const QColor FixedCellColour{236, 236, 236};

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    // The operator's edit. A text longer than a cell takes (steps::MaxCellChars) is refused:
    // the cell keeps its text and cellRefused says so.
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // Column 0 and row 0 hold the labels: shown, not edited by the operator.
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    const steps::StepTable &table() const { return m_table; }
    // Takes the table's texts and size. Cells that remain keep their colours; new cells are
    // white (labels grey).
    void setTable(const steps::StepTable &table);
    QString cellText(int col, int row) const { return m_table.cell(col, row); }
    void setCellText(int col, int row, const QString &text);
    QColor cellColour(int col, int row) const; // invalid outside the table
    void setCellColour(int col, int row, const QColor &colour);

signals:
    void cellRefused(int col, int row, qsizetype length);

private:
    static QRgb initialColour(int col, int row);
    steps::StepTable m_table;
    std::vector<QRgb> m_colours; // row after row, as the table's cells
};
