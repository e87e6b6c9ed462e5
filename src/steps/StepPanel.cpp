/*
 * Builds the step panel: a title, a red hint, a grid view over a StepGridModel and a row of five
 * buttons, laid out for the panel's font and laid out again when the font changes. The buttons
 * load, save and clear the table through file dialogs and the archive functions, and start, abort
 * or close the step run. The panel is also the StepRunHost of m_run. The run reads and colours the
 * grid's cells and reaches channel rows, output, the step timer and message boxes through these
 * overrides, most of which forward to StepPanelHost. Dragging keeps the panel inside its parent.
 */
#include "steps/StepPanel.h"

#include "base/Helpers.h"
#include "base/UserPlaces.h"
#include "form/Form.h"
#include "steps/StepGridModel.h"
#include "steps/StepPanelHost.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

namespace {
// Over the right part of the channel rows and the trace: ticks, ranges and values of the rows
// stay in view while the table is open. The operator can drag it elsewhere.
constexpr int PanelX = 316, PanelY = 66, PanelW = 664, PanelH = 500;
// Pixel sizes as drawn for the form's font. layOutPanel scales them and widens them where
// translated labels need more room.
constexpr int FirstColumnWidth = 60, StepColumnWidth = 55, RowHeight = 21;
const QColor whiteCell(Qt::white);
// A dynamic property on runButton holding IdleImage or RunningImage. toggleStepRun reads it to
// choose between abort and start.
const char *const ImageIndexProperty = "ImageIndex";

// The table's own labels stay as they are in the cells (the archive holds them so); the grid
// shows them in the programs' language.
class StepLabelDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // For example, a cell holding "数据3" has "3" after the prefix, so it is shown as "数据%1"
    // translated, with 3. A prefix followed by something other than a number, or any other text,
    // is shown unchanged. Only the display changes: the model, edits and archives keep the stored
    // text.
    QString displayText(const QVariant &value, const QLocale &locale) const override {
        static const QString channel = QStringLiteral("通道"), delay = QStringLiteral("延时s"),
                             step = QStringLiteral("数据");
        const QString text = value.toString();
        if (text == channel) return QCoreApplication::translate("StepPanel", "通道");
        if (text == delay) return QCoreApplication::translate("StepPanel", "延时s");
        if (text.startsWith(step)) {
            bool isNumber = false;
            const int n = text.mid(step.size()).toInt(&isNumber);
            if (isNumber) return QCoreApplication::translate("StepPanel", "数据%1").arg(n);
        }
        return QStyledItemDelegate::displayText(value, locale);
    }
};

// A function-local static, so the chooser exists on first use. An empty function means the system
// dialogs.
StepPanel::FileChooser &fileChooser() {
    static StepPanel::FileChooser chooser;
    return chooser;
}

// A chooser set through setFileChooser replaces both dialogs entirely. The result is empty on
// cancel.
QString chooseFile(QWidget *parent, bool save, const QString &folder) {
    if (fileChooser()) return fileChooser()(parent, save, folder);
    const QString filter = QStringLiteral("CSV (*.CSV *.csv)");
    return save ? QFileDialog::getSaveFileName(parent, QCoreApplication::translate("StepPanel", "步级存档"),
                                               folder, filter)
                : QFileDialog::getOpenFileName(parent, QCoreApplication::translate("StepPanel", "读取存档"),
                                               folder, filter);
}

using form::make;
} // namespace

void StepPanel::setFileChooser(FileChooser chooser) {
    fileChooser() = std::move(chooser);
}

StepPanel::StepPanel(QWidget &window, StepPanelHost &host) : QFrame(&window), m_host(host), m_run(*this) {
    setObjectName(QStringLiteral("Panel17"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, PanelColour);
    setPalette(pal);

    titleLabel =
        make<QLabel>(this, QStringLiteral("Label30"), QCoreApplication::translate("StepPanel", "多通道步级"));
    QFont title = titleLabel->font();
    title.setBold(true);
    // Two points larger; a font given in pixels (no point size) grows by as much.
    if (title.pointSizeF() > 0)
        title.setPointSizeF(title.pointSizeF() + 2);
    else
        title.setPixelSize(title.pixelSize() + std::max(1, qRound(title.pixelSize() * 2 / 9.0)));
    // For a pixel-sized font, 18 px becomes 18 + round(36/9.0) = 22 px. At 4 px the increase
    // rounds to 1, the minimum that std::max keeps.
    titleLabel->setFont(title);
    hintLabel = make<QLabel>(
        this, QStringLiteral("Label32"),
        QCoreApplication::translate(
            "StepPanel",
            "在控制界面勾选输出的通道，并选择输出信号（注意：延时为空或0，步级则需要人工点击确认下一步级）"));
    hintLabel->setWordWrap(true);
    hintLabel->setStyleSheet(QStringLiteral("color: red"));

    stepCells = new StepGridModel(this);
    stepGrid = new QTableView(this);
    stepGrid->setObjectName(QStringLiteral("advs1"));
    stepGrid->setAccessibleName(QCoreApplication::translate("StepPanel", "步级表"));
    stepGrid->setModel(stepCells);
    stepGrid->setItemDelegate(new StepLabelDelegate(stepGrid));
    stepGrid->horizontalHeader()->hide();
    stepGrid->verticalHeader()->hide();
    stepGrid->horizontalHeader()->setMinimumSectionSize(10);
    stepGrid->verticalHeader()->setMinimumSectionSize(10);
    stepGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    // The initial table has GridColumns columns and FirstChannelRow rows. It is set before
    // layOutPanel so the grid has its columns when column 0 is sized.
    stepCells->setTable(steps::StepTable(steps::GridColumns, steps::FirstChannelRow));

    loadButton = make<QPushButton>(this, QStringLiteral("RzBitBtn23"),
                                   QCoreApplication::translate("StepPanel", "读取存档"));
    saveButton = make<QPushButton>(this, QStringLiteral("RzBitBtn22"),
                                   QCoreApplication::translate("StepPanel", "步级存档"));
    clearButton = make<QPushButton>(this, QStringLiteral("RzBitBtn24"),
                                    QCoreApplication::translate("StepPanel", "清除表格"));
    runButton = make<QPushButton>(this, QStringLiteral("RzBitBtn25"),
                                  QCoreApplication::translate("StepPanel", "执行步级"));
    closeButton = make<QPushButton>(this, QStringLiteral("RzBitBtn26"),
                                    QCoreApplication::translate("StepPanel", "关闭并退出"));
    // Runs only once the title, hint, grid and all five buttons exist, because it measures their
    // texts and places them.
    layOutPanel();
    // Told after the edit has ended: a message box in the middle of the editor's commit
    // would take its focus and commit again.
    connect(
        stepCells, &StepGridModel::cellRefused, this,
        [](int col, int row, qsizetype length) { showInfo(steps::cellTooLongReason(col, row, length)); },
        Qt::QueuedConnection);
    connect(loadButton, &QPushButton::clicked, this, &StepPanel::loadSteps);
    connect(saveButton, &QPushButton::clicked, this, &StepPanel::saveSteps);
    connect(clearButton, &QPushButton::clicked, this, &StepPanel::clearSteps);
    connect(runButton, &QPushButton::clicked, this, &StepPanel::toggleStepRun);
    connect(closeButton, &QPushButton::clicked, this, &StepPanel::closeStepPanel);
    // Gives runButton its idle text, icon, colours and IdleImage, which the first click reads to
    // start a run.
    showRunning(false);

    // The timer belongs to the host. The panel only listens to it, and starts or stops it through
    // setTimerActive.
    connect(m_host.stepRunTimer(), &QTimer::timeout, this, &StepPanel::stepTimerTick);
    hide();
    // Runs last. It hands the initial table to steps::buildStepGrid with the host's output module
    // channels.
    buildStepGrid();
}

void StepPanel::layOutPanel() {
    // Drawn for the form's font: the title, the hint, the grid of 60 + 10 x 55 px columns and
    // 21 px rows, the buttons along the bottom. A larger font scales it; a label of the grid or
    // a button that needs more room gets it.
    const form::Scale s = form::Scale::forFont(font());
    // Measured with the grid's own font, while the scale comes from the panel's font.
    const QFontMetrics fm = stepGrid->fontMetrics();
    // An item view keeps a margin of a few pixels on each side of a cell's text.
    const int cellMargin =
        2 * (style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, stepGrid) + 1) + 2;
    auto cellNeed = [&](const QStringList &texts) {
        int widest = 0;
        for (const QString &text : texts)
            widest = std::max(widest, fm.horizontalAdvance(text) + cellMargin);
        return widest;
    };
    // The label column fits the widest of its two labels in the current language and "CH16". The
    // step columns fit the label of step 10.
    m_firstColumnWidth =
        std::max(s(FirstColumnWidth),
                 cellNeed({QCoreApplication::translate("StepPanel", "通道"),
                           QCoreApplication::translate("StepPanel", "延时s"), QStringLiteral("CH16")}));
    const int stepW =
        std::max(s(StepColumnWidth), cellNeed({QCoreApplication::translate("StepPanel", "数据%1").arg(10)}));
    // Rows take the font's height plus 4 px when that is more than the scaled 21 px.
    const int rowH = std::max(s(RowHeight), fm.height() + 4);
    stepGrid->horizontalHeader()->setDefaultSectionSize(stepW);
    stepGrid->verticalHeader()->setDefaultSectionSize(rowH);
    stepGrid->setColumnWidth(0, m_firstColumnWidth);
    // At scale 1 with ten step columns, this is 60 + 10*55 + 4 = 614 px.
    const int gridW = m_firstColumnWidth + steps::StepCount * stepW + 4;

    form::Columns buttons(s);
    QPushButton *const row[] = {loadButton, saveButton, clearButton, runButton, closeButton};
    // Each button's drawn x and width. form::Columns takes these together with each button's text
    // needs and gives back the final x and width used below.
    const int drawnX[] = {10, 138, 266, 394, 528}, drawnW[] = {118, 118, 118, 124, 124};
    for (int i = 0; i < 5; ++i) {
        buttons.add(drawnX[i], drawnW[i]);
        // The run button also shows "中止步级", with its icon.
        QStringList texts{row[i]->text()};
        if (row[i] == runButton) texts << QCoreApplication::translate("StepPanel", "中止步级");
        buttons.need(i, form::textWidth(row[i], texts));
    }
    // The panel is at least its drawn width. It also grows to fit the grid with 10 and 40 scaled
    // px beside it, and the buttons' right edge plus 12.
    const int w = std::max({s(PanelW), s(10) + gridW + s(40), buttons.right() + s(12)});

    titleLabel->setGeometry(s(10), s(6), std::max(s(300), form::textWidth(titleLabel, titleLabel->text())),
                            std::max(s(24), form::textHeight(titleLabel)));
    const int hintW = w - s(20);
    // The hint wraps, so its height comes from heightForWidth at the final width. The grid starts
    // 4 scaled px below it.
    const int hintH = std::max(s(36), hintLabel->heightForWidth(hintW));
    hintLabel->setGeometry(s(10), s(32), hintW, hintH);
    const int gridY = s(32) + hintH + s(4);
    // Height for FirstChannelRow label rows and 16 channel rows.
    const int gridH = (steps::FirstChannelRow + 16) * rowH + 4;
    stepGrid->setGeometry(s(10), gridY, gridW, gridH);
    const int buttonH = std::max(s(30), form::textHeight(loadButton) + 10);
    // As drawn, the buttons lie 6 px below the grid and 10 px above the bottom.
    const int h = std::max(s(PanelH), gridY + gridH + s(6) + buttonH + s(10));
    // The buttons sit 10 px above the bottom. At scale 1 with h 500 and buttonH 30, that puts
    // their top at 460.
    const int by = h - s(10) - buttonH;
    for (int i = 0; i < 5; ++i)
        row[i]->setGeometry(buttons.x(i), by, buttons.width(i), buttonH);
    resize(w, h);
    // Only the first layout moves the panel. Later font changes leave it where the operator
    // dragged it.
    if (!m_placed) move(s(PanelX), s(PanelY));
    m_placed = true;
}

void StepPanel::changeEvent(QEvent *event) {
    QFrame::changeEvent(event);
    // Laid out again once every control has the new font: the panel hears of it first.
    if (event->type() == QEvent::FontChange && !m_layoutPending) {
        // Several FontChange events arriving before the queued call runs lead to one layout,
        // because the flag stops further queueing until the call clears it.
        m_layoutPending = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_layoutPending = false;
                layOutPanel();
            },
            Qt::QueuedConnection);
    }
}

int StepPanel::runImageIndex() const {
    return runButton->property(ImageIndexProperty).toInt();
}

// --- the grid --------------------------------------------------------------------------------

steps::StepTable StepPanel::gridTable() const {
    return stepCells->table();
}

void StepPanel::setTable(const steps::StepTable &table) {
    stepCells->setTable(table);
    stepGrid->setColumnWidth(0, m_firstColumnWidth); // the others and the rows keep the default sizes
}

QColor StepPanel::cellColour(int col, int row) const {
    return stepCells->cellColour(col, row);
}

void StepPanel::setCellColour(int col, int row, const QColor &colour) {
    stepCells->setCellColour(col, row, colour);
}

QString StepPanel::cellText(int col, int row) const {
    return stepCells->cellText(col, row);
}

void StepPanel::setCellText(int col, int row, const QString &text) {
    // Going through setData rather than the model's setCellText applies the length limit. An
    // over-long text emits cellRefused, and the operator is told, as for a typed edit.
    if (col < 0 || row < 0 || col >= stepCells->columnCount() || row >= stepCells->rowCount()) return;
    stepCells->setData(stepCells->index(row, col), text);
}

void StepPanel::buildStepGrid() {
    const QList<int> outputs = m_host.outputModuleChannels();
    // Works on a copy of the current table and sets it back, so cells that remain keep their
    // colours.
    steps::StepTable table = gridTable();
    steps::buildStepGrid(table, outputs);
    setTable(table);
}

// --- buttons -------------------------------------------------------------------------------

void StepPanel::saveSteps() {
    // An empty choice is a cancel, and nothing is remembered.
    const QString chosen = chooseFile(this, true, dialogFolder(FileKind::StepArchive));
    if (chosen.isEmpty()) return;
    rememberDialogChoice(FileKind::StepArchive, chosen);
    QString error;
    // Writes to steps::archiveFileName(chosen), not necessarily to the chosen name itself. A
    // failure is shown with its reason.
    if (!steps::saveArchive(steps::archiveFileName(chosen), gridTable(), &error)) showInfo(error);
}

void StepPanel::loadSteps() {
    const QString chosen = chooseFile(this, false, dialogFolder(FileKind::StepArchive));
    if (chosen.isEmpty()) return;
    rememberDialogChoice(FileKind::StepArchive, chosen);
    // Loaded into a copy of the current grid, so a failed load leaves the grid unchanged.
    steps::StepTable table = gridTable();
    QString error;
    if (!steps::loadArchive(chosen, table, &error)) {
        showInfo(error);
        return;
    }
    setTable(table);
}

void StepPanel::clearSteps() {
    // Nothing is cleared unless the operator confirms.
    if (!askYesNo(QCoreApplication::translate("StepPanel", "确定要清除表格数据吗？"))) return;
    steps::StepTable table = gridTable();
    table.clearCells();
    setTable(table);
    // The cleared table is set first. buildStepGrid then takes it from the grid and runs
    // steps::buildStepGrid on it with the host's current output channels.
    buildStepGrid();
}

void StepPanel::toggleStepRun() {
    // Decides by the image index showRunning last set: RunningImage aborts, and anything else
    // starts.
    if (runImageIndex() == RunningImage)
        m_run.abort();
    else
        m_run.start();
}

void StepPanel::closeStepPanel() {
    // Any run is aborted before the panel hides.
    m_run.abort();
    hide();
}

void StepPanel::stepTimerTick() {
    m_run.tick();
}

// --- dragging ------------------------------------------------------------------------------

void StepPanel::mousePressEvent(QMouseEvent *event) {
    // The press's offset from the panel's top-left corner, kept so each later move keeps the
    // grabbed point under the cursor.
    m_dragFrom = event->globalPosition().toPoint() - pos();
    event->accept();
}

void StepPanel::mouseMoveEvent(QMouseEvent *event) {
    if (event->buttons() == Qt::NoButton || !parentWidget()) return;
    QPoint to = event->globalPosition().toPoint() - m_dragFrom;
    const QRect area = parentWidget()->rect();
    // Keeps the panel inside its parent. For example, with a parent 1000 px wide and a 664 px
    // panel, x stays within 0..336. A panel wider than its parent is pinned at 0.
    to.setX(std::clamp(to.x(), 0, std::max(0, area.width() - width())));
    to.setY(std::clamp(to.y(), 0, std::max(0, area.height() - height())));
    move(to);
}

// --- the run's host ------------------------------------------------------------------------

int StepPanel::rowCount() const {
    return stepCells->rowCount();
}

QString StepPanel::cell(int col, int row) const {
    return stepCells->cellText(col, row);
}

void StepPanel::resetColours() {
    // Row 0 and column 0 keep their label colour. Only cells from row 1 on, in columns 1 to
    // StepCount that exist in the table, turn white.
    for (int r = 1; r < stepCells->rowCount(); ++r)
        for (int c = 1; c <= steps::StepCount && c < stepCells->columnCount(); ++c)
            setCellColour(c, r, whiteCell);
}

void StepPanel::markApplied(int col, int row) {
    setCellColour(col, row, AppliedColour);
}

bool StepPanel::hasChannelRow(int n) const {
    return m_host.hasChannelRow(n);
}

bool StepPanel::ticked(int n) const {
    return m_host.channelTicked(n);
}

bool StepPanel::hasOutputModule(int n) const {
    // Asks the host for the whole channel list on every call.
    return m_host.outputModuleChannels().contains(n);
}

bool StepPanel::rangeTextBlank(int n) const {
    return m_host.channelRangeBlank(n);
}

void StepPanel::setValueText(int n, const QString &text) {
    m_host.setChannelValueText(n, text);
}

QString StepPanel::valueRefusal(int n, const QString &text) const {
    return m_host.stepValueRefusal(n, text);
}

void StepPanel::outputSelected(const QList<int> &toldBefore, std::function<void()> done) {
    // done runs when the host's pending output finishes. The panel is the connection's context, so
    // if the panel is destroyed first, done is not called.
    const ops::Pending pending = m_host.outputTickedRowsAsStep(toldBefore);
    connect(pending.get(), &PendingResult::finished, this, [done = std::move(done)] {
        if (done) done();
    });
}

void StepPanel::setTimerActive(bool active) {
    if (active)
        m_host.stepRunTimer()->start();
    else
        m_host.stepRunTimer()->stop();
}

void StepPanel::showRunning(bool running) {
    // The image index is set together with the text, icon and colours, because toggleStepRun
    // decides by it.
    runButton->setProperty(ImageIndexProperty, running ? RunningImage : IdleImage);
    runButton->setText(running ? QCoreApplication::translate("StepPanel", "中止步级")
                               : QCoreApplication::translate("StepPanel", "执行步级"));
    runButton->setIcon(style()->standardIcon(running ? QStyle::SP_MediaStop : QStyle::SP_MediaPlay));
    const QColor back = running ? RunningButtonColour : IdleButtonColour;
    const QColor text = running ? QColor(Qt::black) : QColor(Qt::white);
    // QColor::name gives #rrggbb. RunningButtonColour, for example, becomes #00ff40.
    runButton->setStyleSheet(
        QStringLiteral("QPushButton { background-color: %1; color: %2; }").arg(back.name(), text.name()));
}

void StepPanel::tell(const QString &text) {
    showInfo(text);
}

bool StepPanel::ask(const QString &text) {
    return askYesNo(text);
}
