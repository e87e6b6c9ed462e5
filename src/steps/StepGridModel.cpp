/*
 * Presents a StepTable's texts and a parallel flat array of background colours as a Qt table
 * model, with column 0 and row 0 as labels the operator cannot edit. Operator edits pass through
 * setData, which refuses over-long text, then through setCellText, which signals only a real
 * change. setTable keeps colours by position when the size changes.
 */
#include "steps/StepGridModel.h"

#include <algorithm>

int StepGridModel::rowCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_table.rowCount();
}

int StepGridModel::columnCount(const QModelIndex &parent) const {
    return parent.isValid() ? 0 : m_table.colCount();
}

QVariant StepGridModel::data(const QModelIndex &index, int role) const {
    if (!index.isValid()) return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // The table takes (column, row), the reverse of the model index's (row, column) order.
        return m_table.cell(index.column(), index.row());
    case Qt::BackgroundRole:
        return cellColour(index.column(), index.row());
    default:
        return {};
    }
}

bool StepGridModel::setData(const QModelIndex &index, const QVariant &value, int role) {
    // Only EditRole is accepted. Label cells are kept from the operator by flags(), not here.
    if (!index.isValid() || role != Qt::EditRole) return false;
    const QString text = value.toString();
    if (text.size() > steps::MaxCellChars) {
        emit cellRefused(index.column(), index.row(), text.size());
        return false;
    }
    setCellText(index.column(), index.row(), text);
    return true;
}

Qt::ItemFlags StepGridModel::flags(const QModelIndex &index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    if (index.column() == 0 || index.row() == 0) return Qt::ItemIsEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable;
}

QRgb StepGridModel::initialColour(int col, int row) {
    return col == 0 || row == 0 ? FixedCellColour.rgb() : QColor(Qt::white).rgb();
}

void StepGridModel::setTable(const steps::StepTable &table) {
    const int cols = table.colCount(), rows = table.rowCount();
    // At the same size the texts are replaced without a reset: one dataChanged covers every cell,
    // and the colours stay as they are.
    if (cols == m_table.colCount() && rows == m_table.rowCount()) {
        m_table = table;
        if (rows > 0 && cols > 0)
            emit dataChanged(index(0, 0), index(rows - 1, cols - 1), {Qt::DisplayRole, Qt::EditRole});
        return;
    }
    beginResetModel();
    // For example, going from 3 columns x 2 rows to 4 x 2: cell (2,1) keeps old entry 1*3+2 = 5,
    // cell (3,1) is new and turns white, and cell (3,0) turns grey as a label.
    std::vector<QRgb> colours(std::size_t(cols) * std::size_t(rows));
    const int oldCols = m_table.colCount(), oldRows = m_table.rowCount();
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            colours[std::size_t(r) * cols + c] =
                r < oldRows && c < oldCols ? m_colours[std::size_t(r) * oldCols + c] : initialColour(c, r);
    m_colours = std::move(colours);
    m_table = table;
    endResetModel();
}

void StepGridModel::setCellText(int col, int row, const QString &text) {
    if (col < 0 || row < 0 || col >= m_table.colCount() || row >= m_table.rowCount()) return;
    // Unchanged text emits nothing.
    if (m_table.cellView(col, row) == text) return;
    m_table.setCell(col, row, text);
    const QModelIndex i = index(row, col);
    emit dataChanged(i, i, {Qt::DisplayRole, Qt::EditRole});
}

QColor StepGridModel::cellColour(int col, int row) const {
    if (col < 0 || row < 0 || col >= m_table.colCount() || row >= m_table.rowCount()) return {};
    // For example, row 2, column 3 of an 11-column table is entry 2*11+3 = 25.
    return QColor::fromRgb(m_colours[std::size_t(row) * m_table.colCount() + col]);
}

void StepGridModel::setCellColour(int col, int row, const QColor &colour) {
    if (col < 0 || row < 0 || col >= m_table.colCount() || row >= m_table.rowCount()) return;
    QRgb &stored = m_colours[std::size_t(row) * m_table.colCount() + col];
    // An unchanged colour causes no repaint.
    if (stored == colour.rgb()) return;
    stored = colour.rgb();
    const QModelIndex i = index(row, col);
    emit dataChanged(i, i, {Qt::BackgroundRole});
}
