#include "panel/ChannelPanel.h"

#include "base/Helpers.h"
#include "device/Device.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>

namespace {
const QColor MeasureText(0, 0, 255);
const QColor MeasureBase(0xFF, 0xFF, 0xC1); // light yellow of a reading

void setTextColour(QWidget *w, const QColor &c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::WindowText, c);
    pal.setColor(QPalette::Text, c);
    pal.setColor(QPalette::ButtonText, c);
    w->setPalette(pal);
}

void setBaseColour(QWidget *w, const QColor &c) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, c);
    w->setPalette(pal);
}
} // namespace

ChannelPanel::ChannelPanel(QWidget *parent) : QGroupBox(parent) {
    setObjectName(QStringLiteral("GroupBox1"));
    setEnabled(false); // enabled by a successful connect
    using namespace rowgeom;
    const struct {
        const char *text;
        Column first, last;
        int widen;
    } headings[] = {
        {QT_TR_NOOP("通道"), SelectCol, SelectCol, 0},
        {QT_TR_NOOP("类型"), KindCol, KindCol, 4},
        {QT_TR_NOOP("信号"), RangeCol, RangeCol, 0},
        {QT_TR_NOOP("数据"), ValueCol, ValueCol, 0},
        {QT_TR_NOOP("单位"), UnitCol, UnitCol, 0},
        {QT_TR_NOOP("采样次/S"), RateCol, RateCol, 4},
        {QT_TR_NOOP("功能键"), RangeBtnCol, OutputBtnCol, 0},
        {QT_TR_NOOP("量程"), RangeTextCol, RangeTextCol, 0},
        {QT_TR_NOOP("记录操作信息"), FolderCol, RecordCol, 0},
    };
    for (const auto &h : headings) {
        auto *label = new QLabel(tr(h.text), this);
        label->setAlignment(Qt::AlignCenter);
        m_headings.push_back({label, h.first, h.last, h.widen});
    }
    for (int n = 1; n <= 16; ++n) {
        m_rows[n] = buildChannelRow(n, this, 0);
        ChannelRow &r = m_rows[n];
        m_ratePrevious[n] = r.rate->currentText();
        m_rateCommitted[n] = m_ratePrevious[n];
        // Each control only passes its channel number on.
        // A range is chosen once, when confirmed (as a rate is): stepping through a closed box
        // with the arrow keys would otherwise switch the instrument through every range passed.
        connect(r.range, &QComboBox::activated, this, [this, n] {
            m_rangeStepped[n] = m_rangeStepping == n;
            if (!m_rangeStepped[n]) emit rangeChosen(n);
        });
        r.range->installEventFilter(this);
        connect(r.rangeButton, &QPushButton::clicked, this, [this, n] { emit rangeSwitchClicked(n); });
        connect(r.outputButton, &QPushButton::clicked, this, [this, n] { emit outputClicked(n); });
        connect(r.value, &QLineEdit::returnPressed, this, [this, n] { emit outputClicked(n); });
        // A rate goes out once: when chosen from the list or confirmed (Enter, focus leaving the
        // box), never per keystroke, so typing "100" does not send 1 and 10 on the way.
        connect(r.rate, &QComboBox::activated, this, [this, n] {
            if (m_rangeStepping != -n) commitRate(n);
        });
        r.rate->installEventFilter(this);
        connect(r.rate->lineEdit(), &QLineEdit::editingFinished, this, [this, n] { commitRate(n); });
        connect(r.compButton, &QPushButton::clicked, this, [this, n] { emit compensationClicked(n); });
        connect(r.folderButton, &QPushButton::clicked, this, [this, n] { emit chooseFolderClicked(n); });
        connect(r.openButton, &QPushButton::clicked, this, [this, n] { emit openFolderClicked(n); });
    }
    layOutRows();
}

void ChannelPanel::layOutRows() {
    m_layoutPending = false;
    RowGeometry g = rowGeometry(m_rows[16]); // the widest channel number
    const form::Scale s = g.scale();
    // A heading reaching past its columns takes that much of its neighbours' room: their
    // centred texts keep clear of it on both sides, with a small gap.
    const int count = static_cast<int>(m_headings.size());
    std::vector<int> lent(count, 0);
    for (int i = 0; i < count; ++i)
        if (m_headings[i].widen > 0)
            for (int j : {i - 1, i + 1})
                if (j >= 0 && j < count) lent[j] = std::max(lent[j], 2 * (s(m_headings[i].widen) + s(3)));
    for (int i = 0; i < count; ++i) {
        const Heading &h = m_headings[i];
        g.columns.needSpan(h.first, h.last,
                           form::textWidth(h.label, h.label->text()) - 2 * s(h.widen) + lent[i]);
    }
    const int headingHeight =
        std::max(s(RowsTop - HeaderTop - 2), form::textHeight(m_headings.front().label));
    for (const Heading &h : m_headings)
        h.label->setGeometry(s(4) + g.columns.x(h.first) - s(h.widen), s(HeaderTop),
                             g.columns.spanWidth(h.first, h.last) + 2 * s(h.widen), headingHeight);
    const int rowsTop = s(HeaderTop) + headingHeight + s(2);
    for (int n = 1; n <= 16; ++n)
        placeChannelRow(m_rows[n], g, rowsTop + (n - 1) * g.height);
    m_natural = QSize(g.width() + 2 * s(4), rowsTop + 16 * g.height + s(4));
    setFixedSize(m_natural);
    updateGeometry();
}

QSize ChannelPanel::sizeHint() const {
    return m_natural;
}

QSize ChannelPanel::minimumSizeHint() const {
    return m_natural;
}

void ChannelPanel::changeEvent(QEvent *event) {
    QGroupBox::changeEvent(event);
    // The rows follow the font once every control has its new one: the panel hears of the
    // change before its children do.
    if (event->type() == QEvent::FontChange && !m_layoutPending) {
        m_layoutPending = true;
        QMetaObject::invokeMethod(this, &ChannelPanel::layOutRows, Qt::QueuedConnection);
    }
}

bool ChannelPanel::eventFilter(QObject *watched, QEvent *event) {
    int n = 1;
    while (n <= 16 && m_rows[n].range != watched && m_rows[n].rate != watched)
        ++n;
    if (n > 16) return QGroupBox::eventFilter(watched, event);
    if (m_rows[n].rate == watched) return rateBoxEvent(n, event);
    auto confirm = [this, n] {
        if (!m_rangeStepped[n]) return false;
        m_rangeStepped[n] = false;
        emit rangeChosen(n);
        return true;
    };
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        if (plain && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) return confirm();
        const bool step = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp ||
                          key->key() == Qt::Key_PageDown || key->key() == Qt::Key_Home || key->key() == Qt::Key_End;
        if (!plain || !step) return false;
        [[fallthrough]];
    }
    case QEvent::Wheel: {
        // The box handles the step itself; its activated signal then only marks the row.
        m_rangeStepping = n;
        static_cast<QObject *>(m_rows[n].range)->event(event);
        m_rangeStepping = 0;
        return true;
    }
    case QEvent::FocusOut:
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) confirm();
        return false;
    default:
        return false;
    }
}

// The rate box stepped by the arrow keys or the wheel shows the rates passed; the rate goes out
// when confirmed (Enter, the focus leaving the box), as a typed one does.
bool ChannelPanel::rateBoxEvent(int n, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const auto *key = static_cast<QKeyEvent *>(event);
        const bool plain = (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
        const bool step = key->key() == Qt::Key_Up || key->key() == Qt::Key_Down || key->key() == Qt::Key_PageUp ||
                          key->key() == Qt::Key_PageDown;
        if (!plain || !step) return false;
        [[fallthrough]];
    }
    case QEvent::Wheel:
        m_rangeStepping = -n; // the rate of row n
        static_cast<QObject *>(m_rows[n].rate)->event(event);
        m_rangeStepping = 0;
        return true;
    case QEvent::FocusOut:
        if (static_cast<QFocusEvent *>(event)->reason() != Qt::PopupFocusReason) commitRate(n);
        return false;
    default:
        return false;
    }
}

void ChannelPanel::commitRate(int n) {
    // Enter in the box both activates the matching entry and finishes the edit, and a message
    // shown about the rate takes the focus away: the same text is passed on only once.
    const QString text = m_rows[n].rate->currentText();
    if (m_rateCommitted[n] == text) return;
    if (m_rateCommitted[n]) m_ratePrevious[n] = *m_rateCommitted[n];
    m_rateCommitted[n] = text;
    emit rateChanged(n);
}

void ChannelPanel::revertRate(int n) {
    m_rateCommitted[n] = m_ratePrevious[n];
    m_rows[n].rate->setCurrentText(m_ratePrevious[n]);
}

void ChannelPanel::setRowKind(ChannelRow &r, int moduleType) {
    const bool output = qm::isOutputModule(moduleType);
    const bool measure = qm::isMeasureModule(moduleType);
    if (!output && !measure) return; // unknown type: the kind label keeps its caption
    const bool isSwitch = qm::isSwitchModule(moduleType);

    r.setKind(output);
    const QColor text = output ? QColor(Qt::black) : MeasureText;
    setTextColour(r.kind, text);
    setTextColour(r.select, text);
    r.rangeButton->setVisible(measure);
    if (measure) r.rangeButton->setText(QCoreApplication::translate("ChannelRow", "切档"));
    r.outputButton->setText(output ? QCoreApplication::translate("ChannelRow", "输出")
                                   : QCoreApplication::translate("ChannelRow", "读取"));
    r.nameControls();
    r.value->setReadOnly(measure);
    setBaseColour(r.value, output ? QColor(Qt::white) : MeasureBase);
    r.rate->setVisible(measure);
    r.compButton->setVisible(moduleType == qm::ModuleOutput);
    r.folderButton->setVisible(measure);
    r.openButton->setVisible(measure);
    // A row that no longer carries a switch module loses the pattern, which would otherwise
    // cover its value; a switch-output row gets a usable pattern even if the slot held a
    // switch-input module before.
    r.switchPanel->setVisible(isSwitch);
    r.switchPanel->setEnabled(moduleType != qm::ModuleSwitchIn);
}

void ChannelPanel::rebuildChannelPanel(const Device &device) {
    for (int n = 1; n <= 16; ++n) {
        ChannelRow &r = m_rows[n];
        const ChannelRecord &rec = device.channel(n);
        if (!rec.present) {
            for (QWidget *w : {static_cast<QWidget *>(r.switchPanel), static_cast<QWidget *>(r.compButton),
                               static_cast<QWidget *>(r.kind), static_cast<QWidget *>(r.range),
                               static_cast<QWidget *>(r.openButton), static_cast<QWidget *>(r.value),
                               static_cast<QWidget *>(r.rangeButton), static_cast<QWidget *>(r.outputButton),
                               static_cast<QWidget *>(r.folderButton), static_cast<QWidget *>(r.rate)})
                w->hide();
            r.panel->setEnabled(false);
            r.select->setEnabled(false);
            continue;
        }
        r.rangeText->setText(rec.moduleName);
        for (QWidget *w : {static_cast<QWidget *>(r.rangeButton), static_cast<QWidget *>(r.outputButton),
                           static_cast<QWidget *>(r.range), static_cast<QWidget *>(r.kind),
                           static_cast<QWidget *>(r.value)})
            w->show();
        r.select->setEnabled(true);
        r.panel->setEnabled(true);
        setRowKind(r, rec.moduleType);
        r.range->clear();
        for (const RangeItem &item : rec.ranges)
            r.range->addItem(rangeDisplayName(item), QVariant::fromValue(item));
        r.range->setCurrentIndex(-1);
    }
}

const RangeItem *ChannelPanel::chosenRange(int n, RangeItem *storage) const {
    const QComboBox *box = m_rows[n].range;
    if (box->currentIndex() < 0) return nullptr;
    const QVariant v = box->currentData();
    if (!v.canConvert<RangeItem>()) return nullptr;
    *storage = v.value<RangeItem>();
    return storage;
}

void ChannelPanel::showChosenRange(int n) {
    ChannelRow &r = m_rows[n];
    m_rateCommitted[n].reset(); // the rate frame carries the range: confirming the rate sends it again
    auto disableRow = [&r] {
        r.rangeButton->setEnabled(false);
        r.outputButton->setEnabled(false);
        r.value->setEnabled(false);
        r.select->setEnabled(false);
        r.rangeText->clear();
    };
    RangeItem item;
    if (r.range->currentIndex() < 0) {
        r.outputButton->setEnabled(false);
        r.rangeText->clear();
    } else {
        r.outputButton->setEnabled(true);
        if (!chosenRange(n, &item)) {
            disableRow();
        } else {
            r.rangeText->setText(rangeLimitsText(item));
            r.unit->setText(rangeDisplayUnit(item));
            r.value->setEnabled(true);
            r.select->setEnabled(true);
            r.rangeButton->setEnabled(true);
            if (item.code == qm::RangeOff) disableRow();
        }
    }
}

void ChannelPanel::updateRangeButtons(bool manualSwitching) {
    for (int n = 1; n <= 16; ++n)
        if (m_rows[n].rangeButton) m_rows[n].rangeButton->setEnabled(manualSwitching);
}
