#pragma once
// The step panel Panel17 of the main window: the step table stepGrid, its archive buttons and
// the run buttons. The run itself is StepRun; this panel is its host on the window (table
// cells and colours, channel rows, "选中输出", stepTimer, message boxes).

#include "steps/StepRun.h"
#include "steps/StepTable.h"

#include <QColor>
#include <QFrame>
#include <QPoint>

#include <functional>

class QLabel;
class QPushButton;
class QTableView;
class StepGridModel;
class StepPanelHost;

class StepPanel : public QFrame, private steps::StepRunHost {
    Q_OBJECT
public:
    static inline const QColor PanelColour{77, 170, 247};
    static inline const QColor AppliedColour{77, 170, 247};
    static inline const QColor IdleButtonColour{6, 97, 170};
    static inline const QColor RunningButtonColour{0, 255, 64};
    static constexpr int IdleImage = 2, RunningImage = 1;

    // Builds the panel (hidden) inside `window` and drives the run from the host's timer.
    StepPanel(QWidget &window, StepPanelHost &host);

    QLabel *titleLabel, *hintLabel;
    QTableView *stepGrid;     // shows stepCells
    StepGridModel *stepCells; // the table's texts and colours
    QPushButton *loadButton, *saveButton, *clearButton, *runButton, *closeButton;

    // The image index of runButton: 2 idle, 1 running. The button's handler decides by it.
    int runImageIndex() const;
    const steps::StepRun &run() const { return m_run; }

    void buildStepGrid();
    void saveSteps();      // "步级存档"
    void loadSteps();      // "读取存档"
    void clearSteps();     // "清除表格"
    void toggleStepRun();  // "执行步级" / "中止步级"
    void closeStepPanel(); // "关闭并退出"
    void stepTimerTick();

    // The grid's cells as a table, and back (texts only; colours of remaining cells stay).
    steps::StepTable gridTable() const;
    void setTable(const steps::StepTable &table);
    QColor cellColour(int col, int row) const;
    QString cellText(int col, int row) const;                // empty outside the table
    void setCellText(int col, int row, const QString &text); // as the operator types it

    // The file dialogs of the archive: `save` chooses a file to write, otherwise one to read;
    // an empty result is a cancel. Tests replace them; {} restores the system dialogs.
    using FileChooser = std::function<QString(QWidget *parent, bool save, const QString &folder)>;
    static void setFileChooser(FileChooser chooser);

protected:
    void mousePressEvent(QMouseEvent *event) override; // a press anywhere on the panel starts dragging it
    void changeEvent(QEvent *event) override;          // a new font lays the panel out again
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // StepRunHost
    int rowCount() const override;
    QString cell(int col, int row) const override;
    void resetColours() override;
    void markApplied(int col, int row) override;
    bool hasChannelRow(int n) const override;
    bool ticked(int n) const override;
    bool hasOutputModule(int n) const override;
    bool rangeTextBlank(int n) const override;
    void setValueText(int n, const QString &text) override;
    QString valueRefusal(int n, const QString &text) const override;
    void outputSelected(const QList<int> &toldBefore, std::function<void()> done) override;
    void setTimerActive(bool active) override;
    void showRunning(bool running) override;
    void tell(const QString &text) override;
    bool ask(const QString &text) override;

    void setCellColour(int col, int row, const QColor &colour);
    // Places the title, hint, grid and buttons for the panel's font.
    void layOutPanel();

    StepPanelHost &m_host;
    steps::StepRun m_run;
    QPoint m_dragFrom;
    int m_firstColumnWidth = 0; // the grid's label column, for the font
    bool m_placed = false;      // put at its drawn place once; dragged elsewhere, it stays there
    bool m_layoutPending = false;
};
