#include "steps/StepPanel.h"

#include "device/TQM720.h"
#include "panel/ChannelCommands.h"
#include "panel/ChannelRow.h"
#include "shell/mainform.h"
#include "shell/publicfun.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>

namespace {
// Over the right part of the channel rows and the trace: ticks, ranges and values of the rows
// stay in view while the table is open. The operator can drag it elsewhere.
constexpr int PanelX = 316, PanelY = 66, PanelW = 664, PanelH = 500;
constexpr int FirstColumnWidth = 60, StepColumnWidth = 55, RowHeight = 21;
const QColor FixedCellColour(236, 236, 236);
const QColor WhiteCell(Qt::white);
const char *const ImageIndexProperty = "ImageIndex";

StepPanel::FileChooser &Chooser() {
    static StepPanel::FileChooser chooser;
    return chooser;
}

QString ChooseFile(QWidget *parent, bool save, const QString &folder) {
    if (Chooser()) return Chooser()(parent, save, folder);
    const QString filter = QStringLiteral("CSV (*.CSV *.csv)");
    return save ? QFileDialog::getSaveFileName(parent, QStringLiteral("步级存档"), folder, filter)
                : QFileDialog::getOpenFileName(parent, QStringLiteral("读取存档"), folder, filter);
}

template <class W>
W *Make(QWidget *parent, const char *name, const QString &text, int x, int y, int w, int h) {
    auto *widget = new W(text, parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(x, y, w, h);
    return widget;
}
} // namespace

void StepPanel::SetFileChooser(FileChooser chooser) {
    Chooser() = std::move(chooser);
}

StepPanel::StepPanel(Tfmmain &window) : QFrame(&window), w_(window), run_(*this) {
    setObjectName(QStringLiteral("Panel17"));
    setGeometry(PanelX, PanelY, PanelW, PanelH);
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, PanelColour);
    setPalette(pal);

    Label30 = Make<QLabel>(this, "Label30", QStringLiteral("多通道步级"), 10, 6, 300, 24);
    QFont title = Label30->font();
    title.setBold(true);
    title.setPointSize(title.pointSize() + 2);
    Label30->setFont(title);
    Label32 = Make<QLabel>(
        this, "Label32",
        QStringLiteral(
            "在控制界面勾选输出的通道，并选择输出信号（注意：延时为空或0，步级则需要人工点击确认下一步级）"),
        10, 32, PanelW - 20, 36);
    Label32->setWordWrap(true);
    Label32->setStyleSheet(QStringLiteral("color: red"));

    advs1 = new QTableWidget(this);
    advs1->setObjectName(QStringLiteral("advs1"));
    advs1->setGeometry(10, 72, FirstColumnWidth + steps::StepCount * StepColumnWidth + 4,
                       (steps::FirstChannelRow + 16) * RowHeight + 4);
    advs1->horizontalHeader()->hide();
    advs1->verticalHeader()->hide();
    advs1->horizontalHeader()->setMinimumSectionSize(10);
    advs1->verticalHeader()->setMinimumSectionSize(10);
    advs1->horizontalHeader()->setDefaultSectionSize(StepColumnWidth);
    advs1->verticalHeader()->setDefaultSectionSize(RowHeight);
    advs1->setSelectionMode(QAbstractItemView::SingleSelection);
    advs1->setColumnCount(steps::GridColumns);
    advs1->setRowCount(steps::FirstChannelRow);

    const int by = PanelH - 40;
    RzBitBtn23 = Make<QPushButton>(this, "RzBitBtn23", QStringLiteral("读取存档"), 10, by, 118, 30);
    RzBitBtn22 = Make<QPushButton>(this, "RzBitBtn22", QStringLiteral("步级存档"), 138, by, 118, 30);
    RzBitBtn24 = Make<QPushButton>(this, "RzBitBtn24", QStringLiteral("清除表格"), 266, by, 118, 30);
    RzBitBtn25 = Make<QPushButton>(this, "RzBitBtn25", QStringLiteral("执行步级"), 394, by, 124, 30);
    RzBitBtn26 = Make<QPushButton>(this, "RzBitBtn26", QStringLiteral("关闭并退出"), 528, by, 124, 30);
    connect(RzBitBtn23, &QPushButton::clicked, this, &StepPanel::RzBitBtn23Click);
    connect(RzBitBtn22, &QPushButton::clicked, this, &StepPanel::RzBitBtn22Click);
    connect(RzBitBtn24, &QPushButton::clicked, this, &StepPanel::RzBitBtn24Click);
    connect(RzBitBtn25, &QPushButton::clicked, this, &StepPanel::RzBitBtn25Click);
    connect(RzBitBtn26, &QPushButton::clicked, this, &StepPanel::RzBitBtn26Click);
    ShowRunning(false);

    connect(w_.Timer2, &QTimer::timeout, this, &StepPanel::Timer2Timer);
    hide();
    BuildStepGrid();
}

StepPanel &StepPanelOf(Tfmmain &window) {
    if (auto *panel = window.findChild<StepPanel *>(QStringLiteral("Panel17"), Qt::FindDirectChildrenOnly))
        return *panel;
    return *new StepPanel(window);
}

int StepPanel::RunImageIndex() const {
    return RzBitBtn25->property(ImageIndexProperty).toInt();
}

// --- the grid --------------------------------------------------------------------------------

steps::StepTable StepPanel::Table() const {
    steps::StepTable table(advs1->columnCount(), advs1->rowCount());
    for (int r = 0; r < table.RowCount(); ++r)
        for (int c = 0; c < table.ColCount(); ++c)
            if (const QTableWidgetItem *item = advs1->item(r, c)) table.SetCell(c, r, item->text());
    return table;
}

void StepPanel::StyleCell(int col, int row) {
    QTableWidgetItem *item = advs1->item(row, col);
    const bool fixed = col == 0 || row == 0; // labels: not edited by the operator
    item->setFlags(fixed ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable);
    item->setBackground(fixed ? FixedCellColour : WhiteCell);
}

void StepPanel::SetTable(const steps::StepTable &table) {
    advs1->setColumnCount(table.ColCount());
    advs1->setRowCount(table.RowCount());
    advs1->setColumnWidth(0, FirstColumnWidth);
    for (int c = 1; c < table.ColCount(); ++c)
        advs1->setColumnWidth(c, StepColumnWidth);
    for (int r = 0; r < table.RowCount(); ++r) {
        advs1->setRowHeight(r, RowHeight);
        for (int c = 0; c < table.ColCount(); ++c) {
            QTableWidgetItem *item = advs1->item(r, c);
            if (!item) {
                advs1->setItem(r, c, new QTableWidgetItem(table.Cell(c, r)));
                StyleCell(c, r);
            } else if (item->text() != table.Cell(c, r)) {
                item->setText(table.Cell(c, r));
            }
        }
    }
}

QColor StepPanel::CellColour(int col, int row) const {
    const QTableWidgetItem *item = advs1->item(row, col);
    return item ? item->background().color() : QColor();
}

void StepPanel::SetCellColour(int col, int row, const QColor &colour) {
    if (QTableWidgetItem *item = advs1->item(row, col)) item->setBackground(colour);
}

void StepPanel::BuildStepGrid() {
    QList<int> outputs;
    if (w_.Device)
        for (int n = 1; n <= 16; ++n)
            if (w_.Device->Channels[n].ModuleType == qm::ModuleOutput) outputs << n;
    steps::StepTable table = Table();
    steps::BuildStepGrid(table, outputs);
    SetTable(table);
}

// --- buttons -------------------------------------------------------------------------------

void StepPanel::RzBitBtn22Click() {
    const QString chosen = ChooseFile(this, true, ExeDir());
    if (chosen.isEmpty()) return;
    QString error;
    if (!steps::SaveArchive(steps::ArchiveFileName(chosen), Table(), &error)) ShowInfo(error);
}

void StepPanel::RzBitBtn23Click() {
    const QString chosen = ChooseFile(this, false, ExeDir());
    if (chosen.isEmpty()) return;
    steps::StepTable table = Table();
    QString error;
    if (!steps::LoadArchive(chosen, table, &error)) {
        ShowInfo(error);
        return;
    }
    SetTable(table);
}

void StepPanel::RzBitBtn24Click() {
    if (!AskYesNo(QStringLiteral("确定要清除表格数据吗？"))) return;
    steps::StepTable table = Table();
    table.ClearCells();
    SetTable(table);
    BuildStepGrid();
}

void StepPanel::RzBitBtn25Click() {
    if (RunImageIndex() == RunningImage)
        run_.Abort();
    else
        run_.Start();
}

void StepPanel::RzBitBtn26Click() {
    run_.Abort();
    hide();
}

void StepPanel::Timer2Timer() {
    run_.Tick();
}

// --- dragging ------------------------------------------------------------------------------

void StepPanel::mousePressEvent(QMouseEvent *event) {
    dragFrom_ = event->globalPosition().toPoint() - pos();
    event->accept();
}

void StepPanel::mouseMoveEvent(QMouseEvent *event) {
    if (event->buttons() == Qt::NoButton || !parentWidget()) return;
    QPoint to = event->globalPosition().toPoint() - dragFrom_;
    const QRect area = parentWidget()->rect();
    to.setX(std::clamp(to.x(), 0, std::max(0, area.width() - width())));
    to.setY(std::clamp(to.y(), 0, std::max(0, area.height() - height())));
    move(to);
}

// --- the run's host ------------------------------------------------------------------------

int StepPanel::RowCount() const {
    return advs1->rowCount();
}

QString StepPanel::Cell(int col, int row) const {
    const QTableWidgetItem *item = advs1->item(row, col);
    return item ? item->text() : QString();
}

void StepPanel::ResetColours() {
    for (int r = 1; r < advs1->rowCount(); ++r)
        for (int c = 1; c <= steps::StepCount && c < advs1->columnCount(); ++c)
            SetCellColour(c, r, WhiteCell);
}

void StepPanel::MarkApplied(int col, int row) {
    SetCellColour(col, row, AppliedColour);
}

bool StepPanel::HasChannelRow(int n) const {
    return w_.findChild<QCheckBox *>(rowname::SelectBox(n)) != nullptr;
}

bool StepPanel::Ticked(int n) const {
    const auto *box = w_.findChild<QCheckBox *>(rowname::SelectBox(n));
    return box && box->isChecked();
}

bool StepPanel::OutputModule(int n) const {
    return w_.Device && n >= 1 && n <= 16 && w_.Device->Channels[n].ModuleType == qm::ModuleOutput;
}

bool StepPanel::RangeTextBlank(int n) const {
    const auto *box = w_.findChild<QComboBox *>(rowname::RangeBox(n));
    return !box || IsBlank(box->currentText());
}

void StepPanel::SetValueText(int n, const QString &text) {
    if (auto *edit = w_.findChild<QLineEdit *>(rowname::ValueEdit(n))) edit->setText(text);
}

void StepPanel::OutputSelected() {
    OutputSelectedRows(w_, ops::GroupMode::StepRun);
}

void StepPanel::SetTimerActive(bool active) {
    if (active)
        w_.Timer2->start();
    else
        w_.Timer2->stop();
}

void StepPanel::ShowRunning(bool running) {
    RzBitBtn25->setProperty(ImageIndexProperty, running ? RunningImage : IdleImage);
    RzBitBtn25->setText(running ? QStringLiteral("中止步级") : QStringLiteral("执行步级"));
    RzBitBtn25->setIcon(style()->standardIcon(running ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    const QColor back = running ? RunningButtonColour : IdleButtonColour;
    const QColor text = running ? QColor(Qt::black) : QColor(Qt::white);
    RzBitBtn25->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; }").arg(back.name(), text.name()));
}

void StepPanel::Tell(const QString &text) {
    ShowInfo(text);
}
