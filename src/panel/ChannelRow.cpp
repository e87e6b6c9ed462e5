#include "panel/ChannelRow.h"

#include "base/Helpers.h"
#include "device/ChannelOps.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace rowname {
QString selectBox(int n) {
    return QStringLiteral("CheckBox%1").arg(n);
}
QString kindLabel(int n) {
    return QStringLiteral("Label%1").arg(2 * n - 1);
}
QString rangeBox(int n) {
    return QStringLiteral("RzComboBox%1").arg(n);
}
QString valueEdit(int n) {
    return QStringLiteral("RzEdit%1").arg(n);
}
QString unitLabel(int n) {
    // The last four rows were added to the form later and got free label numbers.
    static const int late[4] = {87, 94, 101, 108};
    return QStringLiteral("Label%1").arg(n <= 12 ? 2 * n : late[(n - 13) & 3]);
}
QString rateBox(int n) {
    return QStringLiteral("ccy%1").arg(n);
}
QString rangeButton(int n) {
    return QStringLiteral("RzBitBtn%1").arg(n);
}
QString outputButton(int n) {
    return QStringLiteral("RzBitBtns%1").arg(20 + n);
}
QString rangeLabel(int n) {
    return QStringLiteral("Label%1").arg(32 + n);
}
QString compButton(int n) {
    return QStringLiteral("btc%1").arg(n);
}
QString folderButton(int n) {
    return QStringLiteral("clear%1").arg(n);
}
QString openButton(int n) {
    return QStringLiteral("RzBitBtn%1").arg(54 + n);
}
QString recordLabel(int n) {
    return QStringLiteral("ljl%1").arg(n);
}
QString switchPanel(int n) {
    return QStringLiteral("pl%1").arg(n);
}
QString switchBox(int n, int k) {
    return QStringLiteral("rck") + twoDigits(n) + QString::number(k);
}
QString rowPanel(int n) {
    return QStringLiteral("Panel%1").arg(n);
}
} // namespace rowname

namespace {
// The kind is kept beside the caption, which depends on the language.
const char *const KindProperty = "qm724RowKind";
} // namespace

QString kindCaption(bool output) {
    return output ? QCoreApplication::translate("ChannelRow", "输") : QCoreApplication::translate("ChannelRow", "测");
}

void ChannelRow::setKind(bool output) {
    kind->setText(kindCaption(output));
    kind->setProperty(KindProperty, output ? QStringLiteral("output") : QStringLiteral("measure"));
}
bool ChannelRow::isOutputRow() const {
    // A row never given a kind shows the output caption, and counts as one.
    return kind && kind->property(KindProperty).toString() != QLatin1String("measure");
}
bool ChannelRow::isMeasureRow() const {
    return kind && kind->property(KindProperty).toString() == QLatin1String("measure");
}

namespace {
template <class W> W *make(QWidget *parent, const QString &name, int x, int y, int w, int h) {
    auto *widget = new W(parent);
    widget->setObjectName(name);
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel *smallLabel(QWidget *parent, const QString &text, int x, int y, int w, int h, Qt::Alignment align) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(8);
    label->setFont(f);
    label->setAlignment(align);
    label->setGeometry(x, y, w, h);
    return label;
}
} // namespace

ChannelRow buildChannelRow(int n, QWidget *parent, int top) {
    using namespace rowgeom;
    ChannelRow r;
    r.n = n;
    r.panel = make<QFrame>(parent, rowname::rowPanel(n), 4, top, Width, Height);
    static_cast<QFrame *>(r.panel)->setFrameShape(QFrame::NoFrame);
    QWidget *p = r.panel;
    const int cy = (Height - 26) / 2; // controls are 26 high, centred in the row

    r.select = make<QCheckBox>(p, rowname::selectBox(n), SelectX, cy, SelectW, 26);
    r.select->setText(QStringLiteral("CH%1").arg(n));

    r.kind = make<QLabel>(p, rowname::kindLabel(n), KindX, cy, KindW, 26);
    r.kind->setText(kindCaption(true));
    r.kind->setAlignment(Qt::AlignCenter);

    r.range = make<QComboBox>(p, rowname::rangeBox(n), RangeX, cy, RangeW, 26);
    r.range->setEditable(false);
    r.range->setMaxVisibleItems(30);

    r.value = make<QLineEdit>(p, rowname::valueEdit(n), ValueX, cy, ValueW, 26);

    r.unit = make<QLabel>(p, rowname::unitLabel(n), UnitX, cy, UnitW, 26);
    r.unit->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    r.rate = make<QComboBox>(p, rowname::rateBox(n), RateX, cy, RateW, 26);
    r.rate->setEditable(true);
    r.rate->setInsertPolicy(QComboBox::NoInsert);
    r.rate->addItems(ops::rateTexts());
    r.rate->setCurrentText(QStringLiteral("5"));

    r.rangeButton = make<QPushButton>(p, rowname::rangeButton(n), RangeBtnX, cy, RangeBtnW, 26);
    r.rangeButton->setText(QCoreApplication::translate("ChannelRow", "切档"));
    r.outputButton = make<QPushButton>(p, rowname::outputButton(n), OutputBtnX, cy, OutputBtnW, 26);
    r.outputButton->setText(QCoreApplication::translate("ChannelRow", "输出"));

    r.rangeText = make<QLabel>(p, rowname::rangeLabel(n), RangeTextX, cy, RangeTextW, 26);
    r.rangeText->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    r.compButton = make<QPushButton>(p, rowname::compButton(n), CompX, cy, CompW, 26);
    r.compButton->setText(QCoreApplication::translate("ChannelRow", "补偿温度"));
    r.compButton->hide();

    QStyle *style = QApplication::style();
    r.folderButton = make<QPushButton>(p, rowname::folderButton(n), FolderX, cy, FolderW, 26);
    r.folderButton->setIcon(style->standardIcon(QStyle::SP_DirIcon));
    r.folderButton->setToolTip(QCoreApplication::translate("ChannelRow", "选择记录存储目录"));
    r.folderButton->hide();
    r.openButton = make<QPushButton>(p, rowname::openButton(n), OpenX, cy, OpenW, 26);
    r.openButton->setIcon(style->standardIcon(QStyle::SP_DirOpenIcon));
    r.openButton->setToolTip(QCoreApplication::translate("ChannelRow", "打开记录保存目录"));
    r.openButton->hide();

    r.recordNo = make<QLabel>(p, rowname::recordLabel(n), RecordX, cy, RecordW, 26);
    r.recordNo->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    // The switch pattern lies over the value and unit columns: two lines of eight boxes,
    // 1..8 above and 9..16 below, with the position labels at both ends. Each box is a
    // target of at least 16 x 16 px; the labels are as wide as their text.
    const int plW = UnitX + UnitW - ValueX;
    r.switchPanel = make<QFrame>(p, rowname::switchPanel(n), ValueX, 0, plW, Height);
    r.switchPanel->setAutoFillBackground(true); // covers the value and unit underneath
    r.switchPanel->setStyleSheet(QStringLiteral("QCheckBox::indicator { width: 12px; height: 12px; }"));
    QFont small = p->font();
    small.setPixelSize(8);
    const QFontMetrics fm(small);
    const int leftW = fm.horizontalAdvance(QStringLiteral("9")) + 2;
    const int rightW = fm.horizontalAdvance(QStringLiteral("16")) + 2;
    const int step = std::max(16, (plW - leftW - rightW) / 8), lineH = Height / 2;
    const int boxesX = leftW + (plW - leftW - rightW - 8 * step) / 2;
    for (int line = 0; line < 2; ++line) {
        const int y = line * lineH;
        smallLabel(r.switchPanel, QString::number(1 + 8 * line), 0, y, leftW - 1, lineH,
                   Qt::AlignRight | Qt::AlignVCenter);
        smallLabel(r.switchPanel, QString::number(8 + 8 * line), plW - rightW + 1, y, rightW - 1, lineH,
                   Qt::AlignLeft | Qt::AlignVCenter);
        for (int i = 0; i < 8; ++i) {
            const int k = 1 + 8 * line + i;
            r.switches[k] =
                make<QCheckBox>(r.switchPanel, rowname::switchBox(n, k), boxesX + i * step, y, step, lineH);
        }
    }
    r.switchPanel->hide();
    return r;
}
