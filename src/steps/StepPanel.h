#pragma once
// The step panel Panel17 of the main window: the step table advs1, its archive buttons and
// the run buttons. The run itself is StepRun; this panel is its host on the window (table
// cells and colours, channel rows, "选中输出", Timer2, message boxes).

#include "steps/StepRun.h"
#include "steps/StepTable.h"

#include <QColor>
#include <QFrame>
#include <QPoint>

#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;
class Tfmmain;

class StepPanel : public QFrame, private steps::StepRunHost {
    Q_OBJECT
public:
    static inline const QColor PanelColour{77, 170, 247};
    static inline const QColor AppliedColour{77, 170, 247};
    static inline const QColor IdleButtonColour{6, 97, 170};
    static inline const QColor RunningButtonColour{0, 255, 64};
    static constexpr int IdleImage = 2, RunningImage = 1;

    // Builds the panel (hidden) inside the main window and drives the run from its Timer2.
    explicit StepPanel(Tfmmain &window);

    QLabel *Label30, *Label32;
    QTableWidget *advs1;
    QPushButton *RzBitBtn23, *RzBitBtn22, *RzBitBtn24, *RzBitBtn25, *RzBitBtn26;

    // The image index of RzBitBtn25: 2 idle, 1 running. The button's handler decides by it.
    int RunImageIndex() const;
    const steps::StepRun &Run() const { return run_; }

    void BuildStepGrid();
    void RzBitBtn22Click(); // "步级存档"
    void RzBitBtn23Click(); // "读取存档"
    void RzBitBtn24Click(); // "清除表格"
    void RzBitBtn25Click(); // "执行步级" / "中止步级"
    void RzBitBtn26Click(); // "关闭并退出"
    void Timer2Timer();

    // The grid's cells as a table, and back (texts only; colours of remaining cells stay).
    steps::StepTable Table() const;
    void SetTable(const steps::StepTable &table);
    QColor CellColour(int col, int row) const;

    // The file dialogs of the archive: `save` chooses a file to write, otherwise one to read;
    // an empty result is a cancel. Tests replace them; {} restores the system dialogs.
    using FileChooser = std::function<QString(QWidget *parent, bool save, const QString &folder)>;
    static void SetFileChooser(FileChooser chooser);

protected:
    void mousePressEvent(QMouseEvent *event) override; // Panel17MouseDown: drag the panel
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    // StepRunHost
    int RowCount() const override;
    QString Cell(int col, int row) const override;
    void ResetColours() override;
    void MarkApplied(int col, int row) override;
    bool HasChannelRow(int n) const override;
    bool Ticked(int n) const override;
    bool OutputModule(int n) const override;
    bool RangeTextBlank(int n) const override;
    void SetValueText(int n, const QString &text) override;
    void OutputSelected() override;
    void SetTimerActive(bool active) override;
    void ShowRunning(bool running) override;
    void Tell(const QString &text) override;

    void SetCellColour(int col, int row, const QColor &colour);
    void StyleCell(int col, int row);

    Tfmmain &w_;
    steps::StepRun run_;
    QPoint dragFrom_;
};

// The step panel of the window, created the first time it is asked for.
StepPanel &StepPanelOf(Tfmmain &window);
