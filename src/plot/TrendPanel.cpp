#include "plot/TrendPanel.h"

#include "plot/LogFileReader.h"
#include "base/Helpers.h"
#include "base/UserPlaces.h"
#include "form/Form.h"

#include <QComboBox>
#include <QDateTime>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>

namespace {
double nowSeconds() {
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

// Sixteen colours that stay apart on white, given out in the order lines appear.
QColor paletteColour(int n) {
    static const QColor colours[16] = {
        QColor(31, 119, 180), QColor(214, 39, 40),   QColor(44, 160, 44),  QColor(255, 127, 14),
        QColor(148, 103, 189), QColor(140, 86, 75),  QColor(227, 119, 194), QColor(90, 90, 90),
        QColor(188, 189, 34), QColor(23, 190, 207),  QColor(0, 0, 128),     QColor(128, 0, 0),
        QColor(0, 100, 0),    QColor(200, 160, 0),   QColor(100, 0, 160),   QColor(0, 128, 128)};
    return colours[n & 15];
}

enum StatsColumn { ColChannel, ColCursor, ColMin, ColMax, ColMean, ColStdDev, ColCount, ColumnCount };

QString timeText(double t) {
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(t * 1000))).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}
} // namespace

TrendPanel::TrendPanel(const TrendHistory &live, QWidget *parent)
    : QFrame(parent), m_live(live), m_showing(&live) {
    setObjectName(QStringLiteral("trendPanel"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    buildControls();
    m_timer = new QTimer(this);
    m_timer->setInterval(FrameMs);
    connect(m_timer, &QTimer::timeout, this, &TrendPanel::tick);
}

// The frame timer runs only while the panel is shown.
void TrendPanel::showEvent(QShowEvent *event) {
    QFrame::showEvent(event);
    m_timer->start();
    m_viewChanged = true;
}

void TrendPanel::hideEvent(QHideEvent *event) {
    QFrame::hideEvent(event);
    m_timer->stop();
}

TrendPanel::~TrendPanel() = default;

QList<int> TrendPanel::spanChoices() {
    return {10, 30, 60, 300, 600, 1800, 3600};
}

void TrendPanel::buildControls() {
    auto *top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(4);
    auto *spanLabel = new QLabel(tr("显示范围"), this);
    spanLabel->setObjectName(QStringLiteral("trendSpanLabel"));
    m_span = new QComboBox(this);
    m_span->setObjectName(QStringLiteral("trendSpan"));
    spanLabel->setBuddy(m_span);
    const QStringList spanTexts = {tr("10 秒"), tr("30 秒"), tr("1 分钟"), tr("5 分钟"),
                                   tr("10 分钟"), tr("30 分钟"), tr("1 小时")};
    const QList<int> choices = spanChoices();
    for (int i = 0; i < choices.size(); ++i)
        m_span->addItem(spanTexts[i], choices[i]);
    m_span->setCurrentIndex(2); // one minute
    connect(m_span, &QComboBox::currentIndexChanged, this,
            [this](int i) { setSpanSeconds(m_span->itemData(i).toInt()); });
    m_pause = new QPushButton(tr("暂停"), this);
    m_pause->setObjectName(QStringLiteral("trendPause"));
    connect(m_pause, &QPushButton::clicked, this, [this] { setPaused(!m_paused); });
    m_live_button = new QPushButton(tr("实时"), this);
    m_live_button->setObjectName(QStringLiteral("trendLive"));
    m_live_button->setToolTip(tr("回到实时：显示最新的读数"));
    connect(m_live_button, &QPushButton::clicked, this, &TrendPanel::backToLive);
    m_open = new QPushButton(tr("打开记录"), this);
    m_open->setObjectName(QStringLiteral("trendOpenLogs"));
    connect(m_open, &QPushButton::clicked, this, &TrendPanel::openLogsAsked);
    m_png = new QPushButton(tr("导出图片"), this);
    m_png->setObjectName(QStringLiteral("trendExportPng"));
    connect(m_png, &QPushButton::clicked, this, &TrendPanel::exportPngAsked);
    m_csv = new QPushButton(tr("导出数据"), this);
    m_csv->setObjectName(QStringLiteral("trendExportCsv"));
    connect(m_csv, &QPushButton::clicked, this, &TrendPanel::exportCsvAsked);
    // Each button as wide as its longest caption needs (the style's hint can be a little less).
    auto fitCaptions = [](QPushButton *button, const QStringList &captions) {
        button->setMinimumWidth(std::max(button->sizeHint().width(), form::textWidth(button, captions)));
    };
    fitCaptions(m_pause, {tr("暂停"), tr("继续")});
    for (QPushButton *button : {m_live_button, m_open, m_png, m_csv}) fitCaptions(button, {button->text()});
    m_status = new QLabel(this);
    m_status->setObjectName(QStringLiteral("trendStatus"));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("trendLoadProgress"));
    m_progress->setFormat(QStringLiteral("%v / %m"));
    m_progress->setMaximumWidth(160);
    m_progress->hide();
    m_cancel = new QPushButton(tr("取消"), this);
    m_cancel->setObjectName(QStringLiteral("trendLoadCancel"));
    m_cancel->hide();
    connect(m_cancel, &QPushButton::clicked, this, &TrendPanel::cancelLoading);
    m_loadTimer = new QTimer(this);
    m_loadTimer->setInterval(0);
    connect(m_loadTimer, &QTimer::timeout, this, &TrendPanel::loadSlice);
    top->addWidget(spanLabel);
    top->addWidget(m_span);
    top->addWidget(m_pause);
    top->addWidget(m_live_button);
    m_legendButton = new QToolButton(this);
    m_legendButton->setObjectName(QStringLiteral("trendLegend"));
    m_legendButton->setText(tr("图例"));
    m_legendButton->setCheckable(true);
    m_legendButton->setChecked(true);
    m_legendButton->setToolTip(tr("显示或隐藏图例"));
    m_legendButton->setFocusPolicy(Qt::StrongFocus);
    connect(m_legendButton, &QToolButton::toggled, this, &TrendPanel::setLegendShown);
    top->addWidget(m_legendButton);
    top->addSpacing(8);
    top->addWidget(m_open);
    top->addWidget(m_png);
    top->addWidget(m_csv);
    top->addSpacing(8);
    top->addWidget(m_progress);
    top->addWidget(m_cancel);
    top->addWidget(m_status, 1);

    m_plot = new QCustomPlot(this);
    m_plot->setObjectName(QStringLiteral("trendPlot"));
    m_plot->setAccessibleName(tr("趋势图表"));
    m_plot->setNoAntialiasingOnDrag(true);
    m_plot->setNotAntialiasedElements(QCP::aeAll); // thin lines, many points: speed over smoothness
    m_plot->setPlottingHint(QCP::phFastPolylines, true); // one polyline per line, pens of one pixel
    auto ticker = QSharedPointer<QCPAxisTickerDateTime>::create();
    ticker->setDateTimeFormat(QStringLiteral("HH:mm:ss"));
    ticker->setDateTimeSpec(Qt::LocalTime);
    m_plot->xAxis->setTicker(ticker);
    m_plot->setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    m_plot->axisRect()->setRangeDrag(Qt::Horizontal);
    m_plot->axisRect()->setRangeZoom(Qt::Horizontal);
    m_plot->legend->setVisible(true);
    QFont small = font();
    small.setPointSizeF(std::max(6.0, small.pointSizeF() - 1));
    m_plot->legend->setFont(small);
    m_plot->legend->setBrush(QColor(255, 255, 255, 210));
    m_plot->legend->setSelectableParts(QCPLegend::spNone);
    // The legend gets a row of its own above the plot, so it never covers a line; its entries
    // go across, as many to a line as fit (fitLegend).
    m_legendRow = new QCPLayoutGrid;
    m_plot->plotLayout()->insertRow(0);
    m_plot->plotLayout()->addElement(0, 0, m_legendRow);
    m_legendRow->addElement(0, 0, m_plot->legend);
    m_legendRow->setMargins(QMargins(0, 0, 0, 0));
    // The row's widest is otherwise the legend's: with no entries, or one, that would hold the
    // whole column (and the axes below it) to a few dozen pixels.
    m_legendRow->setMaximumSize(QWIDGETSIZE_MAX - 1, QWIDGETSIZE_MAX - 1);
    m_plot->plotLayout()->setRowStretchFactor(0, 0.001);
    m_plot->legend->setFillOrder(QCPLayoutGrid::foColumnsFirst);
    m_plot->legend->setWrap(8);
    m_plot->legend->setColumnSpacing(6);
    m_plot->legend->setRowSpacing(0);
    // Small keys and tight entries: a line of the legend is a line of its font.
    m_plot->legend->setIconSize(16, 8);
    m_plot->legend->setIconTextPadding(3);
    m_plot->legend->setBorderPen(Qt::NoPen);
    m_plot->legend->setMargins(QMargins(2, 0, 2, 0));
    m_plot->yAxis2->setVisible(false);
    m_cursor = new QCPItemStraightLine(m_plot);
    m_cursor->setPen(QPen(QColor(120, 120, 120), 1, Qt::DashLine));
    m_cursor->setVisible(false);
    m_cursor->setSelectable(false);
    connect(m_plot, &QCustomPlot::legendClick, this, &TrendPanel::legendClicked);
    // Every replot (a frame, a resize of the plot) fits the legend to the width first.
    connect(m_plot, &QCustomPlot::beforeReplot, this, &TrendPanel::fitLegend);
    connect(m_plot, &QCustomPlot::mouseMove, this, &TrendPanel::mouseMoved);
    connect(m_plot->xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this,
            [this](const QCPRange &) { userMovedView(); });

    m_stats = new QTableWidget(0, ColumnCount, this);
    m_stats->setObjectName(QStringLiteral("trendStats"));
    m_stats->setAccessibleName(tr("统计"));
    m_stats->setHorizontalHeaderLabels(
        {tr("通道"), tr("光标处"), tr("最小"), tr("最大"), tr("平均"), tr("标准差"), tr("个数")});
    m_stats->verticalHeader()->hide();
    m_stats->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_stats->setSelectionMode(QAbstractItemView::NoSelection);
    // Sized to their contents when rows come or go, not at every new figure: sizing the whole
    // table costs far more than the figures.
    m_stats->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    m_stats->verticalHeader()->setDefaultSectionSize(m_stats->fontMetrics().height() + 4);
    m_stats->setFont(small);
    m_stats->setToolTip(tr("可见范围内的统计；光标处为鼠标位置的时间和读数"));

    m_cursorLabel = new QLabel(tr("移动鼠标到图上读取光标处的值"), this);
    m_cursorLabel->setObjectName(QStringLiteral("trendCursor"));
    auto *sideWidget = new QWidget;
    sideWidget->setObjectName(QStringLiteral("trendSide"));
    auto *side = new QVBoxLayout(sideWidget);
    side->setContentsMargins(0, 0, 0, 0);
    side->setSpacing(2);
    side->addWidget(m_cursorLabel);
    side->addWidget(m_stats, 1);
    m_cursorLabel->setMinimumWidth(0);
    m_cursorLabel->setWordWrap(true); // a narrowed column (or a large font) wraps the hint, not cuts it
    m_cursorLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The plot takes what room the panel gets beyond the statistics; the statistics can be
    // narrowed, or hidden by dragging the handle to the edge.
    m_split = new QSplitter(Qt::Horizontal, this);
    m_split->setObjectName(QStringLiteral("trendSplitter"));
    m_split->addWidget(m_plot);
    m_split->addWidget(sideWidget);
    m_split->setCollapsible(0, false);
    m_split->setCollapsible(1, true);
    m_split->setStretchFactor(0, 1);
    m_split->setStretchFactor(1, 0);
    connect(m_split, &QSplitter::splitterMoved, this, [this] { m_splitSetByHand = true; });
    // Room for the legend above and a readable value axis: below this the rows give way
    // (they scroll) rather than the plot.
    m_plot->setMinimumSize(160, 220);
    auto *all = new QVBoxLayout(this);
    all->setContentsMargins(4, 4, 4, 4);
    all->setSpacing(4);
    all->addLayout(top);
    all->addWidget(m_split, 1);
}

// Until the operator moves the split, the statistics get the width their columns need (at
// most half the panel), so that no column hides behind the table's edge while there is room.
void TrendPanel::fitStatsWidth() {
    if (m_splitSetByHand || !isVisible()) return;
    const QList<int> sizes = m_split->sizes();
    if (sizes.size() != 2 || sizes[1] == 0) return;
    const int frame = 2 * m_stats->frameWidth();
    const int scroll = m_stats->verticalScrollBar()->isVisible() ? m_stats->verticalScrollBar()->width() : 0;
    const int need = m_stats->horizontalHeader()->length() + frame + scroll;
    const int whole = sizes[0] + sizes[1];
    const int side = std::min(need, whole / 2);
    if (side > sizes[1]) m_split->setSizes({whole - side, side});
}

QByteArray TrendPanel::saveSplit() const {
    return m_split->saveState();
}

void TrendPanel::restoreSplit(const QByteArray &state) {
    if (m_split->restoreState(state)) m_splitSetByHand = true; // a damaged state leaves the split as it is
}

// --- span, pause, live ---------------------------------------------------------------------

int TrendPanel::spanSeconds() const {
    return m_span->currentData().toInt();
}

void TrendPanel::setSpanSeconds(int seconds) {
    const int i = m_span->findData(seconds);
    if (i >= 0 && i != m_span->currentIndex()) {
        m_span->setCurrentIndex(i); // comes back here through the signal
        return;
    }
    if (m_paused || showingLogs()) {
        // Keep the right edge where the operator looks.
        const double t1 = m_plot->xAxis->range().upper;
        m_settingRange = true;
        m_plot->xAxis->setRange(t1 - spanSeconds(), t1);
        m_settingRange = false;
    }
    m_viewChanged = true;
}

void TrendPanel::setPaused(bool paused) {
    m_paused = paused;
    m_pause->setText(paused ? tr("继续") : tr("暂停"));
    m_viewChanged = true;
}

void TrendPanel::backToLive() {
    cancelLoading();
    if (showingLogs()) {
        m_showing = &m_live;
        resetPlot();
    }
    setPaused(false);
    m_status->clear();
}

void TrendPanel::userMovedView() {
    if (m_settingRange) return;
    // The operator dragged or zoomed: the view stays where they put it.
    m_loadViewMoved = true;
    if (!m_paused) setPaused(true);
    m_viewChanged = true;
}

void TrendPanel::visibleSpan(double *t0, double *t1) const {
    *t0 = m_plot->xAxis->range().lower;
    *t1 = m_plot->xAxis->range().upper;
}

// --- drawing -------------------------------------------------------------------------------

void TrendPanel::tick() {
    if (!isVisible()) return;
    const bool live = !m_paused && !showingLogs();
    const bool newData = m_showing->generation() != m_drawnGeneration;
    const bool resized = m_plot->axisRect()->width() != m_drawnWidth;
    // Live, the time axis moves on even without new readings, but slowly enough to cost nothing.
    // Paused, readings that come in behind are drawn once a second (they show where the view
    // reaches the present).
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool timePassed = live && nowSeconds() - m_drawnT1 > 0.25;
    const bool pausedCatchUp = !live && newData && !showingLogs() && now - m_lastDrawMs >= 1000;
    if ((live && newData) || timePassed || m_viewChanged || resized || pausedCatchUp) draw();
}

void TrendPanel::redrawNow() {
    draw();
}

QString TrendPanel::channelName(int n) const {
    const TrendLabel &l = m_showing->label(n);
    QString name = QStringLiteral("CH%1").arg(n);
    if (!l.range.isEmpty()) name += QLatin1Char(' ') + l.range;
    if (!l.unit.isEmpty() && !l.range.endsWith(l.unit)) name += QStringLiteral(" [%1]").arg(l.unit);
    return name;
}

QCPAxis *TrendPanel::axisForUnit(const QString &unit) {
    for (const auto &[u, axis] : m_unitAxes)
        if (u == unit) return axis;
    QCPAxis *axis = nullptr;
    const int k = int(m_unitAxes.size());
    if (k == 0) {
        axis = m_plot->yAxis;
    } else if (k == 1) {
        axis = m_plot->yAxis2;
    } else {
        axis = m_plot->axisRect()->addAxis(k % 2 == 0 ? QCPAxis::atLeft : QCPAxis::atRight);
    }
    axis->setVisible(true);
    axis->setTickLabels(true);
    axis->setLabel(unit);
    m_unitAxes.emplace_back(unit, axis);
    return axis;
}

void TrendPanel::ensureGraphs() {
    for (int n = 1; n <= 16; ++n) {
        const bool readings = !m_showing->channel(n).isEmpty();
        if (readings && !m_graphs[std::size_t(n)]) {
            QCPGraph *g = m_plot->addGraph(m_plot->xAxis, axisForUnit(m_showing->label(n).unit));
            m_colours[std::size_t(n)] = paletteColour(m_plot->graphCount() - 1);
            g->setPen(QPen(m_colours[std::size_t(n)], 1));
            g->setAdaptiveSampling(false); // the points are already one min and max per column
            g->setName(legendName(n));
            m_graphs[std::size_t(n)] = g;
        }
        if (QCPGraph *g = m_graphs[std::size_t(n)]) g->setName(legendName(n));
        const bool steps = !m_showing->setpoints(n).isEmpty();
        if (steps && !m_setpointGraphs[std::size_t(n)]) {
            QCPGraph *g = m_plot->addGraph(m_plot->xAxis, axisForUnit(m_showing->setpointLabel(n).unit));
            QPen pen(paletteColour(m_plot->graphCount() - 1), 2, Qt::DashLine);
            g->setPen(pen);
            g->setLineStyle(QCPGraph::lsStepLeft);
            g->setName(tr("CH%1 设定值").arg(n));
            m_setpointGraphs[std::size_t(n)] = g;
        }
    }
}

void TrendPanel::resetPlot() {
    m_plot->clearGraphs();
    m_graphs.fill(nullptr);
    m_setpointGraphs.fill(nullptr);
    m_hidden.fill(false);
    for (std::size_t i = 2; i < m_unitAxes.size(); ++i)
        m_plot->axisRect()->removeAxis(m_unitAxes[i].second);
    m_unitAxes.clear();
    m_plot->yAxis->setLabel(QString());
    m_plot->yAxis2->setVisible(false);
    m_stats->setRowCount(0);
    m_cursorSet = false;
    m_cursor->setVisible(false);
    m_viewChanged = true;
    m_drawnGeneration = ~quint64(0);
    for (ColumnCache &c : m_columns)
        c.reset();
}

void TrendPanel::draw() {
    QElapsedTimer clock;
    clock.start();
    const bool live = !m_paused && !showingLogs();
    double t0, t1;
    const int columns = std::max(1, m_plot->axisRect()->width());
    double columnWidth = 0;
    qint64 firstColumn = 0;
    if (live) {
        // On the columns' grid, so that the columns drawn before stay as they were.
        firstColumn = ColumnCache::gridStart(nowSeconds(), spanSeconds(), columns, &columnWidth);
        t0 = double(firstColumn) * columnWidth;
        t1 = double(firstColumn + columns) * columnWidth;
        m_settingRange = true;
        m_plot->xAxis->setRange(t0, t1);
        m_settingRange = false;
    } else {
        visibleSpan(&t0, &t1);
    }
    ensureGraphs();
    if (!live)
        for (ColumnCache &c : m_columns)
            c.reset();
    m_statsFromColumns = live;
    const double gap = std::max(2.0, 3 * (t1 - t0) / columns); // a pause in the readings shows as a gap
    std::vector<QCPRange> valueRanges(m_unitAxes.size());
    std::vector<bool> hasRange(m_unitAxes.size(), false);
    auto widen = [&](QCPAxis *axis, const QVector<double> &ys) {
        for (std::size_t k = 0; k < m_unitAxes.size(); ++k) {
            if (m_unitAxes[k].second != axis) continue;
            for (double y : ys) {
                if (std::isnan(y)) continue;
                if (!hasRange[k]) valueRanges[k] = QCPRange(y, y), hasRange[k] = true;
                valueRanges[k].expand(y);
            }
        }
    };
    QVector<double> xs, ys;
    for (int n = 1; n <= 16; ++n) {
        const bool hidden = m_hidden[std::size_t(n)];
        if (QCPGraph *g = m_graphs[std::size_t(n)]) {
            g->setVisible(!hidden);
            if (!hidden) {
                if (live)
                    m_columns[std::size_t(n)].update(m_showing->channel(n), firstColumn, columnWidth, columns,
                                                     xs, ys, gap);
                else
                    m_showing->channel(n).decimate(t0, t1, columns, xs, ys, gap);
                g->setData(xs, ys, true);
                widen(g->valueAxis(), ys);
            }
        }
        if (QCPGraph *g = m_setpointGraphs[std::size_t(n)]) {
            g->setVisible(!hidden);
            if (!hidden) {
                // The step in force at the left edge, every step in the span, and the last one
                // held to the right edge (or to now, live).
                xs.clear();
                ys.clear();
                const auto &steps = m_showing->setpoints(n).points();
                auto first = std::lower_bound(steps.begin(), steps.end(), t0,
                                              [](const TrendPoint &p, double t) { return p.t < t; });
                if (first != steps.begin()) --first;
                for (auto it = first; it != steps.end() && it->t <= t1; ++it)
                    xs << it->t, ys << it->v;
                if (!ys.isEmpty()) {
                    double first = 0, newest = xs.back();
                    m_showing->span(&first, &newest);
                    const double end = live ? t1 : std::min(t1, newest);
                    xs << std::max(end, xs.back());
                    ys << ys.back();
                }
                g->setData(xs, ys, true);
                widen(g->valueAxis(), ys);
            }
        }
    }
    for (std::size_t k = 0; k < m_unitAxes.size(); ++k) {
        if (!hasRange[k]) continue;
        QCPRange r = valueRanges[k];
        const double margin = r.size() > 0 ? r.size() * 0.05 : std::max(1e-3, std::fabs(r.center()) * 0.05);
        m_unitAxes[k].second->setRange(r.lower - margin, r.upper + margin);
    }
    // The date goes on the axis when the span is longer than a day.
    auto ticker = qSharedPointerDynamicCast<QCPAxisTickerDateTime>(m_plot->xAxis->ticker());
    if (ticker)
        ticker->setDateTimeFormat(t1 - t0 > 86400 ? QStringLiteral("MM-dd\nHH:mm")
                                                  : QStringLiteral("HH:mm:ss"));
    m_plot->replot(QCustomPlot::rpImmediateRefresh);

    m_drawnGeneration = m_showing->generation();
    m_drawnT0 = t0;
    m_drawnT1 = t1;
    m_drawnWidth = m_plot->axisRect()->width();
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    m_lastDrawMs = now;
    const bool statsNow = m_viewChanged || now - m_lastStatsMs >= 500;
    if (statsNow) {
        m_lastStatsMs = now;
        updateStats();
    }
    m_viewChanged = false;
    ++m_frames;
    m_lastFrameMs = double(clock.nsecsElapsed()) / 1e6;
    m_longestFrameMs = std::max(m_longestFrameMs, m_lastFrameMs);
}

// --- statistics and cursor ---------------------------------------------------------------------

void TrendPanel::updateStats() {
    double t0, t1;
    visibleSpan(&t0, &t1);
    QList<int> shown;
    for (int n = 1; n <= 16; ++n)
        if (m_graphs[std::size_t(n)] && !m_hidden[std::size_t(n)]) shown << n;
    const bool rowsChanged = m_stats->rowCount() != shown.size();
    m_stats->setRowCount(int(shown.size()));
    // A figure wider than its column widens the column (a count that grew from 3 to 3000):
    // figures are never elided.
    std::array<int, ColumnCount> widest{};
    auto cell = [this, &widest](int row, int column, const QString &text, const QColor &colour = QColor()) {
        QTableWidgetItem *item = m_stats->item(row, column);
        if (!item) {
            item = new QTableWidgetItem;
            item->setTextAlignment(column == ColChannel ? Qt::AlignLeft | Qt::AlignVCenter
                                                        : Qt::AlignRight | Qt::AlignVCenter);
            m_stats->setItem(row, column, item);
        }
        if (item->text() != text) {
            item->setText(text);
            widest[std::size_t(column)] =
                std::max(widest[std::size_t(column)], m_stats->fontMetrics().horizontalAdvance(text));
        }
        if (colour.isValid()) item->setForeground(colour);
    };
    for (int row = 0; row < shown.size(); ++row) {
        const int n = shown[row];
        const ChannelHistory &h = m_showing->channel(n);
        const TrendStats s = m_statsFromColumns ? m_columns[std::size_t(n)].stats() : h.stats(t0, t1);
        cell(row, ColChannel, QStringLiteral("CH%1").arg(n), m_colours[std::size_t(n)]);
        TrendPoint p;
        cell(row, ColCursor, m_cursorSet && h.valueAt(m_cursorTime, &p) ? floatToText(p.v) : QString());
        cell(row, ColMin, s.count ? floatToText(s.min) : QString());
        cell(row, ColMax, s.count ? floatToText(s.max) : QString());
        cell(row, ColMean, s.count ? QString::number(s.mean, 'g', 6) : QString());
        cell(row, ColStdDev, s.count ? QString::number(s.stddev, 'g', 4) : QString());
        cell(row, ColCount, QString::number(s.count));
    }
    if (rowsChanged || m_viewChanged) {
        for (int column = 0; column < ColumnCount; ++column) {
            // Room for the widest figure this column is likely to show, so it need not grow.
            const int figure = m_stats->fontMetrics().horizontalAdvance(QStringLiteral("-0.0000")) + 6;
            m_stats->resizeColumnToContents(column);
            if (column != ColChannel && column != ColCount)
                m_stats->setColumnWidth(column, std::max(m_stats->columnWidth(column), figure));
        }
    }
    const int padding = 2 * m_stats->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, m_stats) + 8;
    for (int column = 0; column < ColumnCount; ++column)
        if (widest[std::size_t(column)] + padding > m_stats->columnWidth(column))
            m_stats->setColumnWidth(column, widest[std::size_t(column)] + padding);
    fitStatsWidth();
    if (m_cursorSet)
        m_cursorLabel->setText(
            tr("光标 %1").arg(QDateTime::fromMSecsSinceEpoch(qint64(std::llround(m_cursorTime * 1000)))
                                  .toString(QStringLiteral("HH:mm:ss.zzz"))));
}

void TrendPanel::setCursorTime(double t) {
    m_cursorTime = t;
    m_cursorSet = true;
    m_cursor->point1->setCoords(t, 0);
    m_cursor->point2->setCoords(t, 1);
    m_cursor->setVisible(true);
    updateStats();
    m_plot->replot(QCustomPlot::rpQueuedReplot);
}

void TrendPanel::mouseMoved(QMouseEvent *event) {
    if (!m_plot->axisRect()->rect().contains(event->pos())) return;
    setCursorTime(m_plot->xAxis->pixelToCoord(event->position().x()));
}

// --- legend ------------------------------------------------------------------------------------

// A channel's entry in the legend: its name with the range, or only "CHn" when the names with
// their ranges would take more than a quarter of the plot's height (the statistics beside the
// plot name the ranges).
QString TrendPanel::legendName(int n) const {
    return m_shortLegend ? QStringLiteral("CH%1").arg(n) : channelName(n);
}

// As many entries to a line as the plot's width holds, all columns as wide as the widest entry.
void TrendPanel::fitLegend() {
    QCPLegend *legend = m_plot->legend;
    if (!legend->visible() || legend->itemCount() == 0) return;
    // Measured with the whole names first; too many lines for them, and the names go short.
    auto measure = [this, legend](bool shortNames, int *lines, int *lineHeight) {
        m_shortLegend = shortNames;
        int widest = 1, entries = 0;
        *lineHeight = 1;
        for (int n = 1; n <= 16; ++n)
            if (QCPGraph *g = m_graphs[std::size_t(n)]) g->setName(legendName(n));
        for (int i = 0; i < legend->itemCount(); ++i)
            if (QCPAbstractLegendItem *item = legend->item(i)) {
                if (item->margins() != QMargins(2, 0, 2, 0)) item->setMargins(QMargins(2, 0, 2, 0));
                const QSize size = item->minimumOuterSizeHint();
                widest = std::max(widest, size.width());
                *lineHeight = std::max(*lineHeight, size.height());
                ++entries;
            }
        const int perLine = std::clamp((m_plot->width() + legend->columnSpacing()) / (widest + legend->columnSpacing()), 1, 16);
        *lines = (entries + perLine - 1) / perLine;
        return perLine;
    };
    int lines = 0, lineHeight = 0;
    int wrap = measure(false, &lines, &lineHeight);
    if (lines * lineHeight * 4 > m_plot->height()) wrap = measure(true, &lines, &lineHeight);
    if (wrap != legend->wrap()) {
        legend->setWrap(wrap);
        legend->setFillOrder(QCPLayoutGrid::foColumnsFirst, true); // the entries there already too
    }
}

void TrendPanel::setLegendShown(bool shown) {
    if (m_legendButton->isChecked() != shown) m_legendButton->setChecked(shown); // comes back here
    if (shown == legendShown()) return;
    // Hidden, the legend leaves its row, which then takes no height.
    if (shown) {
        m_legendRow->addElement(0, 0, m_plot->legend);
        m_plot->legend->setVisible(true);
    } else {
        m_legendRow->take(m_plot->legend);
        m_legendRow->simplify();
        m_plot->legend->setVisible(false);
    }
    m_viewChanged = true;
    draw();
}

bool TrendPanel::legendShown() const {
    return m_plot->legend->visible();
}

int TrendPanel::legendHeight() const {
    return legendShown() ? m_legendRow->outerRect().height() : 0;
}

void TrendPanel::legendClicked(QCPLegend *, QCPAbstractLegendItem *item, QMouseEvent *) {
    auto *entry = qobject_cast<QCPPlottableLegendItem *>(item);
    if (!entry) return;
    for (int n = 1; n <= 16; ++n)
        if (entry->plottable() == m_graphs[std::size_t(n)] ||
            entry->plottable() == m_setpointGraphs[std::size_t(n)]) {
            setChannelHidden(n, !m_hidden[std::size_t(n)]);
            return;
        }
}

void TrendPanel::setChannelHidden(int channel, bool hidden) {
    if (channel < 1 || channel > 16) return;
    m_hidden[std::size_t(channel)] = hidden;
    const QColor text = hidden ? QColor(170, 170, 170) : QColor(Qt::black);
    for (QCPGraph *g : {m_graphs[std::size_t(channel)], m_setpointGraphs[std::size_t(channel)]})
        if (g)
            if (QCPPlottableLegendItem *item = m_plot->legend->itemWithPlottable(g)) item->setTextColor(text);
    m_viewChanged = true;
    draw();
}

bool TrendPanel::channelHidden(int channel) const {
    return channel >= 1 && channel <= 16 && m_hidden[std::size_t(channel)];
}

// --- log files ---------------------------------------------------------------------------------

void TrendPanel::openLogsAsked() {
    const QStringList paths = QFileDialog::getOpenFileNames(this, tr("打开记录"), dialogFolder(FileKind::LogFiles),
                                                            tr("记录文件 (ch*_*.txt);;所有文件 (*)"));
    if (paths.isEmpty()) return;
    rememberDialogChoice(FileKind::LogFiles, paths.constFirst());
    openLogs(paths);
}

bool TrendPanel::openLogs(const QStringList &paths) {
    cancelLoading();
    auto reader = std::make_unique<LogFileReader>(paths);
    if (reader->fileCount() == 0) { // nothing named like a log: told at once
        QString text = tr("没有可显示的读数。");
        if (!reader->result().errors.isEmpty())
            text += QLatin1Char('\n') + listedErrors(reader->result().errors);
        showInfo(text);
        emit logsOpened(false);
        return false;
    }
    // Every reading of the files stays in the buckets, however long they run: the buckets start
    // a millisecond wide and widen as the readings go on (never more than twice what the span
    // needs), so a 40 s log is drawn from buckets of a few milliseconds and a day of logs still
    // keeps its whole day.
    m_loading = std::make_unique<TrendHistory>(ChannelHistory::DefaultRawCapacity,
                                               ChannelHistory::FinestBucketSeconds, ChannelHistory::Full::Widen);
    m_logLabel = tr("记录");
    m_reader = std::move(reader);
    m_loadShown = false;
    m_loadViewMoved = false;
    m_loadBehind = 0;
    m_loadStartMs = QDateTime::currentMSecsSinceEpoch();
    m_firstFrameMs = -1;
    m_progress->setRange(0, m_reader->fileCount());
    m_progress->setValue(0);
    m_progress->show();
    m_cancel->show();
    m_status->setText(tr("正在读取记录……"));
    m_loadTimer->start();
    return true;
}

// One slice of the load: about 25 ms of reading, then the event loop has the thread again.
void TrendPanel::loadSlice() {
    if (!m_reader) return;
    QElapsedTimer slice;
    slice.start();
    TrendHistory &into = *m_loading;
    // The history keeps time order: a reading earlier than the one before it in its channel
    // (files that overlap in time, such as two instruments logging one channel number into one
    // folder) is drawn at the earlier one's time, and counted for the status.
    const LogFileReader::Sink sink = [&](int channel, const TrendPoint *p, std::size_t count) {
        into.setLabel(channel, TrendLabel{m_logLabel, QString()});
        const ChannelHistory &h = into.channel(channel);
        for (std::size_t i = 0; i < count; ++i) {
            if (!h.isEmpty() && p[i].t < h.lastTime()) ++m_loadBehind;
            into.addReading(channel, p[i].t, p[i].v);
        }
    };
    bool more = true;
    do
        more = m_reader->readSome(qint64(256) << 10, sink);
    while (more && slice.elapsed() < 25);
    m_progress->setValue(m_reader->filesDone());
    double t0 = 0, t1 = 0;
    if (into.span(&t0, &t1)) showLoaded();
    if (!more) finishLoading();
}

// The readings read so far are drawn (the first time: the plot is set up for them); the view
// follows the load until the operator moves it.
void TrendPanel::showLoaded() {
    const TrendHistory *loaded = m_loading ? m_loading.get() : m_opened.get(); // the end: kept
    double first = 0, last = 0;
    loaded->span(&first, &last);
    if (last <= first) last = first + 1;
    if (!m_loadShown) {
        m_showing = loaded;
        resetPlot();
        setPaused(true);
        m_loadShown = true;
    } else if (m_loadViewMoved) {
        return; // the operator has moved the view: it stays
    }
    m_settingRange = true;
    m_plot->xAxis->setRange(first, last);
    m_settingRange = false;
    if (m_firstFrameMs >= 0 && m_reader) {
        m_viewChanged = true; // drawn by the frame timer, at its pace
        return;
    }
    draw();
    if (m_firstFrameMs < 0) m_firstFrameMs = QDateTime::currentMSecsSinceEpoch() - m_loadStartMs;
}

void TrendPanel::finishLoading() {
    m_loadTimer->stop();
    m_progress->hide();
    m_cancel->hide();
    const std::unique_ptr<LogFileReader> reader = std::move(m_reader);
    const LogReadResult &read = reader->result();
    double first = 0, last = 0;
    if (!m_loading->span(&first, &last)) {
        m_loading.reset();
        m_status->clear();
        QString text = tr("没有可显示的读数。");
        if (!read.errors.isEmpty()) text += QLatin1Char('\n') + listedErrors(read.errors);
        showInfo(text);
        emit logsOpened(false);
        return;
    }
    m_opened = std::move(m_loading);
    m_showing = m_opened.get();
    showLoaded();
    QString status = tr("记录：%1 个文件，%2 行读数").arg(read.filesRead).arg(read.lines);
    if (read.damagedLines > 0)
        status += tr("，跳过 %1 行损坏的行（第一处 %2）").arg(read.damagedLines).arg(read.firstDamaged);
    if (read.switchLines > 0) status += tr("，%1 行开关状态未画出").arg(read.switchLines);
    if (m_loadBehind > 0) status += tr("，%1 行读数早于同一通道前一文件的读数，画在其后").arg(m_loadBehind);
    m_status->setText(status);
    m_status->setToolTip(status);
    if (!read.errors.isEmpty()) showInfo(tr("以下文件未能打开：\n%1").arg(listedErrors(read.errors)));
    emit logsOpened(true);
}

void TrendPanel::cancelLoading() {
    if (!m_reader) return;
    m_loadTimer->stop();
    m_progress->hide();
    m_cancel->hide();
    m_reader.reset();
    if (m_showing == m_loading.get()) {
        m_showing = &m_live;
        resetPlot();
        setPaused(false);
    }
    m_loading.reset();
    m_status->setText(tr("已取消读取记录"));
    emit logsOpened(false);
}

// A few files named, the rest counted: a message of ten thousand lines helps nobody.
QString TrendPanel::listedErrors(const QStringList &errors) {
    constexpr int Named = 5;
    QString text = errors.mid(0, Named).join(QLatin1Char('\n'));
    if (errors.size() > Named) text += QLatin1Char('\n') + tr("……另有 %1 个文件").arg(errors.size() - Named);
    return text;
}

// --- exports -----------------------------------------------------------------------------------

void TrendPanel::exportPngAsked() {
    const QString path =
        QFileDialog::getSaveFileName(this, tr("导出图片"), dialogFolder(FileKind::PlotImage), tr("PNG 图片 (*.png)"));
    if (path.isEmpty()) return;
    rememberDialogChoice(FileKind::PlotImage, path);
    exportPng(path);
}

void TrendPanel::exportCsvAsked() {
    const QString path =
        QFileDialog::getSaveFileName(this, tr("导出数据"), dialogFolder(FileKind::PlotData), tr("CSV 文件 (*.csv)"));
    if (path.isEmpty()) return;
    rememberDialogChoice(FileKind::PlotData, path);
    exportCsv(path);
}

bool TrendPanel::exportPng(const QString &path) {
    if (!m_plot->savePng(path)) {
        showInfo(tr("图片未能写入：%1").arg(path));
        return false;
    }
    return true;
}

bool TrendPanel::exportCsv(const QString &path) {
    double t0, t1;
    visibleSpan(&t0, &t1);
    QList<int> shown;
    std::vector<std::vector<TrendPoint>> data;
    double wholeSince = t0;
    for (int n = 1; n <= 16; ++n) {
        if (!m_graphs[std::size_t(n)] || m_hidden[std::size_t(n)]) continue;
        const ChannelHistory &h = m_showing->channel(n);
        shown << n;
        data.push_back(h.rawSpan(t0, t1));
        if (h.droppedWhole() > 0 && h.rawSize() > 0) wholeSince = std::max(wholeSince, h.raw(0).t);
    }
    // One row per reading time, a column per channel; a channel without a reading at that
    // time leaves its cell empty.
    std::vector<std::size_t> at(data.size(), 0);
    QByteArray out = "time";
    for (int n : shown)
        out += ",CH" + QByteArray::number(n);
    out += "\r\n";
    for (;;) {
        double next = std::numeric_limits<double>::infinity();
        for (std::size_t k = 0; k < data.size(); ++k)
            if (at[k] < data[k].size()) next = std::min(next, data[k][at[k]].t);
        if (std::isinf(next)) break;
        out += timeText(next).toLatin1();
        for (std::size_t k = 0; k < data.size(); ++k) {
            out += ',';
            if (at[k] < data[k].size() && data[k][at[k]].t == next)
                out += floatToText(data[k][at[k]++].v).toLatin1();
        }
        out += "\r\n";
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(out) != out.size() || !file.commit()) {
        showInfo(tr("数据未能写入：%1（%2）").arg(path, file.errorString()));
        return false;
    }
    if (wholeSince > t0)
        showInfo(tr("已导出。%1 之前的读数只保留了每段的最小值和最大值，未导出。").arg(timeText(wholeSince)));
    return true;
}
