#pragma once
// The trend panel: the readings of the measuring channels over the last N seconds, one line
// per channel, the values sent to output channels as step lines, and log files opened back.
// It draws from a TrendHistory (the window's live one, or one filled from log files) on its own
// timer, at most 30 times a second and only when something changed, from min/max per pixel
// column: the drawing costs the same at 5 or at 2000 readings a second.

#include "plot/TrendHistory.h"

#include <QColor>
#include <QFrame>
#include <QPointer>

#include <array>
#include <memory>

class QCustomPlot;
class QCPAxis;
class QCPGraph;
class QCPItemStraightLine;
class QCPAbstractLegendItem;
class QCPLegend;
class QCPLayoutGrid;
class QToolButton;
class QComboBox;
class QLabel;
class LogFileReader;
class QProgressBar;
class QMouseEvent;
class QPushButton;
class QSplitter;
class QTableWidget;
class QTimer;

class TrendPanel : public QFrame {
    Q_OBJECT
public:
    static constexpr int FrameMs = 33; // at most 30 frames a second

    // `live`: the window's history; it must outlive the panel.
    TrendPanel(const TrendHistory &live, QWidget *parent = nullptr);
    ~TrendPanel() override;

    // The span shown, in seconds (10 s .. 1 h, the choices of the span box).
    void setSpanSeconds(int seconds);
    int spanSeconds() const;
    static QList<int> spanChoices();

    // Live: the newest readings at the right edge, following them. Paused: the view stays
    // where it is while readings keep coming in behind. Zooming or panning pauses.
    void setPaused(bool paused);
    bool isPaused() const { return m_paused; }
    void backToLive(); // "实时": the live history, following the newest readings

    // Loads log files and shows them instead of the live readings. The files are read a slice
    // at a time on the panel's own timer, so the window stays responsive: a progress bar and
    // "取消" show meanwhile, the first readings are drawn as soon as they are read, and memory
    // stays bounded (the history keeps the newest readings whole and the rest in buckets spread
    // over the span of the files). At the end the operator is told (prompt service) what could
    // not be read and how many lines were damaged, and logsOpened says whether anything is
    // shown. False when no file could even be tried (none named like a log).
    bool openLogs(const QStringList &paths);
    void openLogsAsked(); // "打开记录": asks for the files first
    bool loadingLogs() const { return m_reader != nullptr; }
    void cancelLoading(); // "取消": what was read so far is let go
    // Milliseconds from the start of the last load to its first drawn frame (-1: none yet).
    qint64 firstFrameAfterMs() const { return m_firstFrameMs; }
    bool showingLogs() const { return m_showing != &m_live; }
    const TrendHistory &shown() const { return *m_showing; }

    // A channel's line hidden or shown (as a click on its legend entry does).
    void setChannelHidden(int channel, bool hidden);
    bool channelHidden(int channel) const;

    // The legend: a line of entries above the plot, as many to a line as the plot's width
    // holds, so that even 16 channels leave most of the height to the lines; it can be hidden
    // ("图例").
    void setLegendShown(bool shown);
    bool legendShown() const;
    // The height the legend takes above the plot now (0 when hidden).
    int legendHeight() const;

    // Exports of the visible span: the plot as PNG, the readings as CSV (time, then one column
    // per shown channel). True when the file was written; the operator is told otherwise.
    bool exportPng(const QString &path);
    bool exportCsv(const QString &path);

    // Draws now what is waiting (tests, screenshots).
    void redrawNow();
    // How long the last frame took to prepare and draw, in milliseconds.
    double lastFrameMs() const { return m_lastFrameMs; }
    double longestFrameMs() const { return m_longestFrameMs; }
    qint64 framesDrawn() const { return m_frames; }
    // The visible time span [t0, t1].
    void visibleSpan(double *t0, double *t1) const;
    // The plotted line of a channel (nullptr before it has readings) and the axis of a unit.
    QCPGraph *graph(int channel) const { return m_graphs[std::size_t(channel)]; }
    QCPGraph *setpointGraph(int channel) const { return m_setpointGraphs[std::size_t(channel)]; }
    QCustomPlot *plot() const { return m_plot; }
    int unitAxisCount() const { return int(m_unitAxes.size()); }
    // The statistics and cursor table: one row per shown channel.
    QTableWidget *statsTable() const { return m_stats; }
    // The split between the plot and the statistics beside it (the statistics can be narrowed
    // or pushed out of sight by its handle), as a setting to keep.
    QSplitter *splitter() const { return m_split; }
    QByteArray saveSplit() const;
    void restoreSplit(const QByteArray &state);
    // Puts the cursor at time t (as the mouse does) and fills the readout.
    void setCursorTime(double t);

signals:
    // A load of log files ended: with readings shown, or not (nothing readable, cancelled).
    void logsOpened(bool shown);

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void buildControls();
    void tick();
    void draw();
    void ensureGraphs();
    QCPAxis *axisForUnit(const QString &unit);
    void rescaleValueAxes();
    void updateStats();
    void fitStatsWidth();
    void legendClicked(QCPLegend *legend, QCPAbstractLegendItem *item, QMouseEvent *event);
    void mouseMoved(QMouseEvent *event);
    void userMovedView();
    void exportPngAsked();
    void exportCsvAsked();
    void resetPlot();
    QString channelName(int n) const;
    void loadSlice();
    void showLoaded();
    void finishLoading();
    static QString listedErrors(const QStringList &errors);

    const TrendHistory &m_live;
    std::unique_ptr<TrendHistory> m_opened; // log files opened back
    const TrendHistory *m_showing;
    std::unique_ptr<LogFileReader> m_reader;   // a load under way
    std::unique_ptr<TrendHistory> m_loading;   // what it has read so far
    QTimer *m_loadTimer = nullptr;
    QProgressBar *m_progress = nullptr;
    QPushButton *m_cancel = nullptr;
    qint64 m_loadStartMs = 0, m_firstFrameMs = -1;
    qint64 m_loadBehind = 0; // readings earlier than the one before them in their channel
    bool m_loadShown = false, m_loadViewMoved = false;
    QString m_logLabel;
    QCustomPlot *m_plot = nullptr;
    QCPLayoutGrid *m_legendRow = nullptr;
    QToolButton *m_legendButton = nullptr;
    void fitLegend();
    QString legendName(int n) const;
    bool m_shortLegend = false;
    QComboBox *m_span = nullptr;
    QPushButton *m_pause = nullptr, *m_live_button = nullptr, *m_open = nullptr, *m_png = nullptr, *m_csv = nullptr;
    QLabel *m_status = nullptr, *m_cursorLabel = nullptr;
    QTableWidget *m_stats = nullptr;
    QSplitter *m_split = nullptr;
    bool m_splitSetByHand = false;
    QTimer *m_timer = nullptr;
    QCPItemStraightLine *m_cursor = nullptr;
    double m_cursorTime = 0;
    bool m_cursorSet = false;

    std::array<QCPGraph *, 17> m_graphs{}, m_setpointGraphs{};
    // Live, each channel's columns are kept from frame to frame (only new readings are folded
    // in), and the statistics come from them.
    std::array<ColumnCache, 17> m_columns;
    bool m_statsFromColumns = false;
    std::array<QColor, 17> m_colours;
    std::array<bool, 17> m_hidden{};
    std::vector<std::pair<QString, QCPAxis *>> m_unitAxes;
    bool m_paused = false;
    bool m_settingRange = false; // the panel moves the view itself: not the operator
    quint64 m_drawnGeneration = ~quint64(0);
    double m_drawnT0 = 0, m_drawnT1 = 0;
    int m_drawnWidth = 0;
    bool m_viewChanged = true;
    qint64 m_frames = 0;
    double m_lastFrameMs = 0, m_longestFrameMs = 0;
    qint64 m_lastStatsMs = 0, m_lastDrawMs = 0;
};
