#include "shell/WindowParts.h"

#include "recording/TraceView.h"
#include "shell/PortComboBox.h"
#include "form/Form.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <type_traits>

namespace {
// A control with its name and at least the size the form gave it: its own size hint wins
// when the font or the text needs more, so nothing is cut.
template <class W> W *control(QWidget *parent, const char *name, int width, int height) {
    auto *widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    // The form's size grows with the font, as the rows' columns do.
    const form::Scale scale = form::Scale::forFont(widget->font());
    widget->setMinimumSize(scale(width), scale(height));
    widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return widget;
}
template <class W> W *control(QWidget *parent, const char *name, const QString &text, int width, int height) {
    W *widget = control<W>(parent, name, width, height);
    widget->setText(text);
    if constexpr (std::is_base_of_v<QPushButton, W>) {
        // A push button's hint is at least 80 px whatever its text: the form's narrower buttons
        // keep their width while the text fits.
        const int margins = 2 * widget->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, widget) + 4;
        widget->setFixedWidth(std::max(widget->minimumWidth(), widget->fontMetrics().horizontalAdvance(text) + margins));
    }
    if constexpr (std::is_base_of_v<QAbstractButton, W> && !std::is_base_of_v<QPushButton, W>) {
        // A check or radio box never narrower than its text: a row short of room must not
        // squeeze it below what its caption needs.
        widget->setMinimumWidth(std::max(widget->minimumWidth(), widget->sizeHint().width()));
    }
    if constexpr (std::is_base_of_v<QLineEdit, W>) {
        // A line edit's hint is some twenty characters: the form's width while the text fits.
        const int frame = 2 * widget->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, widget) + 8;
        widget->setFixedWidth(std::max(widget->minimumWidth(), widget->fontMetrics().horizontalAdvance(text) + frame));
    }
    return widget;
}

QHBoxLayout *line(QWidget *owner, int left, int right) {
    auto *layout = new QHBoxLayout(owner);
    layout->setContentsMargins(left, 0, right, 0);
    layout->setSpacing(0);
    return layout;
}
} // namespace

// --- connection bar ----------------------------------------------------------------------------

ConnectionBar::ConnectionBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("connectionBar"));
    m_usb = control<QRadioButton>(this, "RzRadioButton1", QStringLiteral("USB  "), 58, 28);
    m_tcp = control<QRadioButton>(this, "RzRadioButton2", QStringLiteral("RJ45  "), 64, 28);
    m_serial = control<QRadioButton>(this, "RzRadioButton3",
                                     QCoreApplication::translate("MainWindow", "串口 "), 54, 28);
    m_usb->setChecked(true);
    m_port = control<PortComboBox>(this, "ccom", 112, 26); // a device path such as /dev/ttyUSB0 whole
    m_port->addItem(QStringLiteral("1"));                  // the form's default port
    auto *ipLabel =
        control<QLabel>(this, "Label170", QCoreApplication::translate("MainWindow", "设备IP"), 40, 28);
    ipLabel->setAlignment(Qt::AlignVCenter | Qt::AlignRight);
    ipLabel->setMinimumWidth(std::max(ipLabel->minimumWidth(), ipLabel->sizeHint().width())); // never cut
    m_host = control<QLineEdit>(this, "RzEdit133", QStringLiteral("192.168.1.225"), 116, 26);
    m_connect = control<QToolButton>(this, "RzToolButton5", QCoreApplication::translate("MainWindow", "联机"),
                                     158, 32);
    QFont bold = m_connect->font();
    bold.setBold(true);
    m_connect->setFont(bold);
    // Wide enough for every caption the link gives it (an eight-digit machine number), so a
    // narrow window grows rather than cutting it.
    const QStringList captions{
        QCoreApplication::translate("MainWindow", "机器编号：") + QStringLiteral("00000000"),
        QCoreApplication::translate("MainWindow", "724：") + QStringLiteral("00000000"),
        QCoreApplication::translate("MainWindow", "通讯失败"), QCoreApplication::translate("MainWindow", "724：失败"),
        QCoreApplication::translate("MainWindow", "724:失败"), QCoreApplication::translate("MainWindow", "720:失败  ")};
    m_connect->setMinimumWidth(std::max(m_connect->minimumWidth(), form::textWidth(m_connect, captions) + 12));

    m_windowButtons = new QFrame(this);
    m_windowButtons->setObjectName(QStringLiteral("RzPanel1"));
    m_windowButtons->setMinimumHeight(32);
    m_windowButtons->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_about = control<QPushButton>(m_windowButtons, "RzBitBtn155",
                                   QCoreApplication::translate("MainWindow", "关于"), 72, 32);
    m_close = control<QPushButton>(m_windowButtons, "RzBitBtn3333",
                                   QCoreApplication::translate("MainWindow", "关闭"), 72, 32);
    auto *buttons = line(m_windowButtons, 0, 0);
    buttons->setSpacing(4);
    buttons->addWidget(m_about);
    buttons->addWidget(m_close);
    buttons->addSpacing(2); // the form's frame is 150 px, two pixels beyond "关闭"

    // Read by their labels and names; Return in the host field connects, as "联机" does.
    ipLabel->setBuddy(m_host);
    m_port->setAccessibleName(QCoreApplication::translate("MainWindow", "串口号"));
    connect(m_host, &QLineEdit::returnPressed, m_connect, &QToolButton::click);
    QWidget *order[] = {m_usb, m_tcp, m_serial, m_port, m_host, m_connect, m_about, m_close};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);

    m_layout = line(this, 8, 8);
    for (QWidget *w : {static_cast<QWidget *>(m_usb), static_cast<QWidget *>(m_tcp)})
        m_layout->addWidget(w);
    m_layout->addWidget(m_serial);
    m_layout->addSpacing(2);
    m_layout->addWidget(m_port);
    m_layout->addSpacing(4);
    m_layout->addWidget(ipLabel);
    m_layout->addSpacing(4);
    m_layout->addWidget(m_host);
    m_layout->addSpacing(6);
    m_layout->addWidget(m_connect);
    m_layout->addStretch(1);
    m_layout->addSpacing(6);
    m_layout->addWidget(m_windowButtons);
}

void ConnectionBar::setRightMargin(int px) {
    m_layout->setContentsMargins(8, 0, px, 0);
    updateGeometry(); // the window's minimum follows at once
}

// --- options line ------------------------------------------------------------------------------

OptionsLine::OptionsLine(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("optionsLine"));
    m_trace = control<QCheckBox>(this, "czl", QCoreApplication::translate("MainWindow", "显示通讯指令(HEX)"),
                                 150, 24);
    m_manual = control<QCheckBox>(this, "RzCheckBox4",
                                  QCoreApplication::translate("MainWindow", "测量信号手动切档"), 136, 24);
    m_manual->setChecked(true);
    m_thermo =
        control<QCheckBox>(this, "rtc", QCoreApplication::translate("MainWindow", "热电偶内置温补"), 124, 24);
    m_split = control<QCheckBox>(this, "Cjlwd", QCoreApplication::translate("MainWindow", "记录分文档存储"),
                                 124, 24);
    m_recordsPanel = control<QFrame>(this, "pjlwd", 140, 28);
    m_records = control<QDoubleSpinBox>(m_recordsPanel, "RzNumericEdit2", 80, 26);
    m_records->setDecimals(0);
    m_records->setRange(-1e12, 1e12);
    m_records->setButtonSymbols(QAbstractSpinBox::NoButtons);
    m_records->setValue(50000);
    // The box's hint is the width of its widest value (13 digits): the form's 80 px hold the
    // numbers people set (a larger font widens it).
    const int frame =
        2 * m_records->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, m_records) + 8;
    m_records->setFixedWidth(
        std::max(80, m_records->fontMetrics().horizontalAdvance(QStringLiteral("5000000")) + frame));
    auto *perFile = control<QLabel>(m_recordsPanel, "Label171",
                                    QCoreApplication::translate("MainWindow", "条/文件"), 56, 28);
    m_records->setAccessibleName(QCoreApplication::translate("MainWindow", "每个文件的记录条数"));
    auto *records = line(m_recordsPanel, 0, 0);
    records->addWidget(m_records, 0, Qt::AlignTop);
    records->addSpacing(4);
    records->addWidget(perFile);
    records->addStretch(1);
    m_running = control<QCheckBox>(this, "clianxu", QCoreApplication::translate("MainWindow", "测量连续读取"),
                                   120, 24);
    m_running->setStyleSheet(QStringLiteral("color: red"));
    m_running->hide(); // the running mark of continuous reading

    // One cell holds the trace switch and the running mark over it, as the form has them.
    auto *grid = new QGridLayout(this);
    grid->setContentsMargins(8, 0, 0, 0);
    grid->setHorizontalSpacing(0);
    grid->addWidget(m_trace, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(m_running, 0, 0, Qt::AlignLeft | Qt::AlignVCenter);
    grid->setColumnMinimumWidth(1, 4);
    grid->addWidget(m_manual, 0, 2, Qt::AlignVCenter);
    grid->setColumnMinimumWidth(3, 2);
    grid->addWidget(m_thermo, 0, 4, Qt::AlignVCenter);
    grid->setColumnMinimumWidth(5, 2);
    grid->addWidget(m_split, 0, 6, Qt::AlignVCenter);
    grid->setColumnMinimumWidth(7, 2);
    grid->addWidget(m_recordsPanel, 0, 8, Qt::AlignVCenter);
    grid->setColumnStretch(9, 1);
    grid->setRowMinimumHeight(0, 28);
}

// --- group commands ----------------------------------------------------------------------------

GroupCommandBar::GroupCommandBar(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("groupCommandBar"));
    m_allOutputs = control<QCheckBox>(this, "RzCheckBox2",
                                      QCoreApplication::translate("MainWindow", "输出全选"), 78, 28);
    m_allMeasuring = control<QCheckBox>(this, "RzCheckBox3",
                                        QCoreApplication::translate("MainWindow", "测量全选"), 78, 28);
    m_output = control<QPushButton>(this, "RzBitBtn17", QCoreApplication::translate("MainWindow", "选中输出"),
                                    80, 28);
    m_switch = control<QPushButton>(this, "RzBitBtn20", QCoreApplication::translate("MainWindow", "选中切档"),
                                    80, 28);
    m_continuous = control<QPushButton>(this, "RzBitBtn18",
                                        QCoreApplication::translate("MainWindow", "选中连续读取"), 96, 28);
    m_trend = control<QPushButton>(this, "trendButton", QCoreApplication::translate("MainWindow", "趋势图"),
                                   56, 28);
    m_steps = control<QPushButton>(this, "RzBitBtn21",
                                   QCoreApplication::translate("MainWindow", "多通道步级"), 80, 28);
    m_network = control<QPushButton>(this, "RzBitBtn2222",
                                     QCoreApplication::translate("MainWindow", "写入设备网络信息"), 124, 28);
    m_trend->setCheckable(true);
    m_trend->setToolTip(QCoreApplication::translate("MainWindow", "显示或隐藏读数的趋势图"));
    // Hidden until a connect succeeds, its place kept: the buttons after it do not move.
    QSizePolicy keep = m_steps->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_steps->setSizePolicy(keep);
    m_steps->hide();
    auto *layout = line(this, 8, 0);
    layout->setSpacing(2);
    for (QWidget *w : std::initializer_list<QWidget *>{m_allOutputs, m_allMeasuring, m_output, m_switch,
                                                       m_continuous, m_trend, m_steps})
        layout->addWidget(w);
    layout->addSpacing(2);
    layout->addWidget(m_network);
    layout->addStretch(1);
}

// --- trace -------------------------------------------------------------------------------------

TracePanel::TracePanel(QWidget *parent) : QWidget(parent) {
    setObjectName(QStringLiteral("tracePanel"));
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("RzPageControl1"));
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("TabSheet2"));
    m_tabs->addTab(tab, QCoreApplication::translate("MainWindow", "通讯指令显示"));
    m_tabs->setAccessibleName(m_tabs->tabText(0));
    m_clear =
        control<QPushButton>(tab, "RzBitBtn133", QCoreApplication::translate("MainWindow", "清屏"), 70, 28);
    m_export =
        control<QPushButton>(tab, "RzBitBtn144", QCoreApplication::translate("MainWindow", "导出"), 70, 28);
    m_rate = new QLabel(tab);
    m_rate->setObjectName(QStringLiteral("traceRate"));
    m_rate->setMinimumHeight(32);
    m_rate->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    QFont small = m_rate->font();
    small.setPointSize(8);
    m_rate->setFont(small);
    m_rate->setWordWrap(true);
    m_rate->setStyleSheet(QStringLiteral("color: rgb(160, 80, 0)"));
    // Only the newest lines are laid out and drawn (the store keeps every line for "导出"), so
    // a fast stream costs the window a repaint per refresh, not a layout per line.
    m_view = new TraceView(tab);
    m_view->setObjectName(QStringLiteral("RzMemo1"));
    m_view->setAccessibleName(QCoreApplication::translate("MainWindow", "通讯指令"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    mono.setPointSizeF(8 * form::fontScale(font())); // small, and larger with a larger application font
    m_view->setFont(mono);
    m_view->setFrameShape(QFrame::StyledPanel);
    m_view->setRateLabel(m_rate);
    m_view->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    m_view->setMinimumSize(120, 60);

    auto *top = new QHBoxLayout;
    top->setSpacing(4);
    top->addWidget(m_clear);
    top->addWidget(m_export);
    top->addStretch(1);
    auto *inTab = new QVBoxLayout(tab);
    inTab->setContentsMargins(4, 2, 4, 4);
    inTab->setSpacing(2);
    inTab->addLayout(top);
    // The rate note gets a line of its own under the buttons while it shows: in a narrow
    // trace it would otherwise lie over "导出".
    inTab->addWidget(m_rate);
    inTab->addWidget(m_view, 1);
    // The form's trace is 278 px wide; it takes whatever width the window has beyond the rows.
    m_tabs->setMinimumWidth(180);
    m_tabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 2, 6, 6);
    layout->addWidget(m_tabs, 1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
}

// --- rows --------------------------------------------------------------------------------------

RowsArea::RowsArea(QWidget *rows, QWidget *parent) : QScrollArea(parent) {
    setObjectName(QStringLiteral("rowsArea"));
    setFrameShape(QFrame::NoFrame);
    setWidget(rows);
    setWidgetResizable(true);
    rows->installEventFilter(this);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Maximum);
    // The rows' controls take the focus, not the area around them; whichever way the focus
    // comes to a row (Tab, the row keys, a click, code), that row scrolls into view.
    setFocusPolicy(Qt::NoFocus);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && widget() && widget()->isAncestorOf(now)) ensureWidgetVisible(now, 0, 4);
    });
    // Never more than the rows need: what the window has beyond that goes elsewhere. Not laid
    // out yet, the area does not scroll.
    updateLimits(false);
}

QSize RowsArea::sizeHint() const {
    if (!widget()) return QScrollArea::sizeHint();
    return {minimumWidth(), maximumHeight()};
}

void RowsArea::resizeEvent(QResizeEvent *event) {
    QScrollArea::resizeEvent(event);
    updateLimits();
}

bool RowsArea::eventFilter(QObject *watched, QEvent *event) {
    if (watched == widget() && (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize))
        updateLimits();
    return QScrollArea::eventFilter(watched, event);
}

void RowsArea::updateLimits(bool laidOut) {
    if (!widget()) return;
    const QSize rows = widget()->sizeHint().expandedTo(widget()->minimumSize());
    const bool scrolls = laidOut && height() < rows.height();
    const int width = rows.width() + (scrolls ? verticalScrollBar()->sizeHint().width() : 0);
    if (minimumWidth() != width || maximumHeight() != rows.height()) {
        setMinimumWidth(width);
        setMaximumHeight(rows.height());
        updateGeometry();
    }
}

// The full width (rows are not cut at their side), and at least three rows in height.
QSize RowsArea::minimumSizeHint() const {
    if (!widget()) return QScrollArea::minimumSizeHint();
    return {minimumWidth(), 3 * maximumHeight() / 17};
}

// --- USB device choice -------------------------------------------------------------------------

UsbChoiceBox::UsbChoiceBox(QWidget *parent) : QGroupBox(parent) {
    setObjectName(QStringLiteral("GroupBox2"));
    setTitle(QCoreApplication::translate("MainWindow", "选择USB 端口"));
    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("ListBox1"));
    m_list->setAccessibleName(QCoreApplication::translate("MainWindow", "USB 设备"));
    m_confirm =
        control<QPushButton>(this, "Button1", QCoreApplication::translate("MainWindow", "确定"), 80, 28);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 8, 10, 8);
    layout->addWidget(m_list, 1);
    layout->addWidget(m_confirm, 0, Qt::AlignRight);
    hide();
}
