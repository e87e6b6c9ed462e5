#include "panel/ChannelPanel.h"

#include "device/Device.h"
#include "base/Helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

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
        int x, w;
    } headings[] = {
        {QT_TR_NOOP("通道"), SelectX, SelectW},
        {QT_TR_NOOP("类型"), KindX - 4, KindW + 8},
        {QT_TR_NOOP("信号"), RangeX, RangeW},
        {QT_TR_NOOP("数据"), ValueX, ValueW},
        {QT_TR_NOOP("单位"), UnitX, UnitW},
        {QT_TR_NOOP("采样次/S"), RateX - 4, RateW + 8},
        {QT_TR_NOOP("功能键"), RangeBtnX, RangeBtnW + OutputBtnW + 2},
        {QT_TR_NOOP("量程"), RangeTextX, RangeTextW},
        {QT_TR_NOOP("记录操作信息"), CompX, RecordX + RecordW - CompX},
    };
    for (const auto &h : headings) {
        auto *label = new QLabel(tr(h.text), this);
        label->setAlignment(Qt::AlignCenter);
        label->setGeometry(4 + h.x, HeaderTop, h.w, 18);
    }
    for (int n = 1; n <= 16; ++n) {
        m_rows[n] = buildChannelRow(n, this, RowsTop + (n - 1) * Height);
        ChannelRow &r = m_rows[n];
        m_ratePrevious[n] = r.rate->currentText();
        m_rateCommitted[n] = m_ratePrevious[n];
        // Each control only passes its channel number on.
        connect(r.range, &QComboBox::activated, this, [this, n] { emit rangeChosen(n); });
        connect(r.rangeButton, &QPushButton::clicked, this, [this, n] { emit rangeSwitchClicked(n); });
        connect(r.outputButton, &QPushButton::clicked, this, [this, n] { emit outputClicked(n); });
        connect(r.value, &QLineEdit::returnPressed, this, [this, n] { emit outputClicked(n); });
        // A rate goes out once: when chosen from the list or confirmed (Enter, focus leaving the
        // box), never per keystroke, so typing "100" does not send 1 and 10 on the way.
        connect(r.rate, &QComboBox::activated, this, [this, n] { commitRate(n); });
        connect(r.rate->lineEdit(), &QLineEdit::editingFinished, this, [this, n] { commitRate(n); });
        connect(r.compButton, &QPushButton::clicked, this, [this, n] { emit compensationClicked(n); });
        connect(r.folderButton, &QPushButton::clicked, this, [this, n] { emit chooseFolderClicked(n); });
        connect(r.openButton, &QPushButton::clicked, this, [this, n] { emit openFolderClicked(n); });
    }
    setFixedSize(Width + 8, panelHeight());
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
            r.rangeText->setText(floatToText(item.low) + tr("～") + floatToText(item.high) + QStringLiteral(" ") +
                                 rangeDisplayUnit(item));
            r.unit->setText(rangeDisplayUnit(item));
            r.value->setEnabled(true);
            r.select->setEnabled(true);
            r.rangeButton->setEnabled(true);
            if (item.code == qm::RangeOff) disableRow();
        }
    }
    waitProcessingEvents(50);
}

void ChannelPanel::updateRangeButtons(bool manualSwitching) {
    for (int n = 1; n <= 16; ++n)
        if (m_rows[n].rangeButton) m_rows[n].rangeButton->setEnabled(manualSwitching);
}
