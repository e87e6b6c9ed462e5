#include "panel/ChannelRow.h"

#include "shell/publicfun.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

#include <algorithm>

namespace rowname {
QString SelectBox(int n) {
    return QStringLiteral("CheckBox%1").arg(n);
}
QString KindLabel(int n) {
    return QStringLiteral("Label%1").arg(2 * n - 1);
}
QString RangeBox(int n) {
    return QStringLiteral("RzComboBox%1").arg(n);
}
QString ValueEdit(int n) {
    return QStringLiteral("RzEdit%1").arg(n);
}
QString UnitLabel(int n) {
    // The last four rows were added to the form later and got free label numbers.
    static const int late[4] = {87, 94, 101, 108};
    return QStringLiteral("Label%1").arg(n <= 12 ? 2 * n : late[(n - 13) & 3]);
}
QString RateBox(int n) {
    return QStringLiteral("ccy%1").arg(n);
}
QString RangeButton(int n) {
    return QStringLiteral("RzBitBtn%1").arg(n);
}
QString OutputButton(int n) {
    return QStringLiteral("RzBitBtns%1").arg(20 + n);
}
QString RangeLabel(int n) {
    return QStringLiteral("Label%1").arg(32 + n);
}
QString CompButton(int n) {
    return QStringLiteral("btc%1").arg(n);
}
QString FolderButton(int n) {
    return QStringLiteral("clear%1").arg(n);
}
QString OpenButton(int n) {
    return QStringLiteral("RzBitBtn%1").arg(54 + n);
}
QString RecordLabel(int n) {
    return QStringLiteral("ljl%1").arg(n);
}
QString SwitchPanel(int n) {
    return QStringLiteral("pl%1").arg(n);
}
QString SwitchBox(int n, int k) {
    return QStringLiteral("rck") + TwoDigits(n) + QString::number(k);
}
QString RowPanel(int n) {
    return QStringLiteral("Panel%1").arg(n);
}
} // namespace rowname

bool ChannelRow::isOutputRow() const {
    return kind && kind->text() == KindOutput;
}
bool ChannelRow::isMeasureRow() const {
    return kind && kind->text() == KindMeasure;
}

namespace {
template <class W> W *Make(QWidget *parent, const QString &name, int x, int y, int w, int h) {
    auto *widget = new W(parent);
    widget->setObjectName(name);
    widget->setGeometry(x, y, w, h);
    return widget;
}

QLabel *SmallLabel(QWidget *parent, const QString &text, int x, int y, int w, int h, Qt::Alignment align) {
    auto *label = new QLabel(text, parent);
    QFont f = label->font();
    f.setPixelSize(8);
    label->setFont(f);
    label->setAlignment(align);
    label->setGeometry(x, y, w, h);
    return label;
}
} // namespace

ChannelRow BuildChannelRow(int n, QWidget *parent, int top) {
    using namespace rowgeom;
    ChannelRow r;
    r.n = n;
    r.panel = Make<QFrame>(parent, rowname::RowPanel(n), 4, top, Width, Height);
    static_cast<QFrame *>(r.panel)->setFrameShape(QFrame::NoFrame);
    QWidget *p = r.panel;
    const int cy = (Height - 26) / 2; // controls are 26 high, centred in the row

    r.select = Make<QCheckBox>(p, rowname::SelectBox(n), SelectX, cy, SelectW, 26);
    r.select->setText(QStringLiteral("CH%1").arg(n));

    r.kind = Make<QLabel>(p, rowname::KindLabel(n), KindX, cy, KindW, 26);
    r.kind->setText(KindOutput);
    r.kind->setAlignment(Qt::AlignCenter);

    r.range = Make<QComboBox>(p, rowname::RangeBox(n), RangeX, cy, RangeW, 26);
    r.range->setEditable(false);
    r.range->setMaxVisibleItems(30);

    r.value = Make<QLineEdit>(p, rowname::ValueEdit(n), ValueX, cy, ValueW, 26);

    r.unit = Make<QLabel>(p, rowname::UnitLabel(n), UnitX, cy, UnitW, 26);
    r.unit->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    r.rate = Make<QComboBox>(p, rowname::RateBox(n), RateX, cy, RateW, 26);
    r.rate->setEditable(true);
    r.rate->setInsertPolicy(QComboBox::NoInsert);
    r.rate->addItems({QStringLiteral("2.5"), QStringLiteral("5"), QStringLiteral("10"), QStringLiteral("20"),
                      QStringLiteral("40"), QStringLiteral("80")});
    r.rate->setCurrentText(QStringLiteral("5"));

    r.rangeButton = Make<QPushButton>(p, rowname::RangeButton(n), RangeBtnX, cy, RangeBtnW, 26);
    r.rangeButton->setText(QStringLiteral("切档"));
    r.outputButton = Make<QPushButton>(p, rowname::OutputButton(n), OutputBtnX, cy, OutputBtnW, 26);
    r.outputButton->setText(QStringLiteral("输出"));

    r.rangeText = Make<QLabel>(p, rowname::RangeLabel(n), RangeTextX, cy, RangeTextW, 26);
    r.rangeText->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    r.compButton = Make<QPushButton>(p, rowname::CompButton(n), CompX, cy, CompW, 26);
    r.compButton->setText(QStringLiteral("补偿温度"));
    r.compButton->hide();

    QStyle *style = QApplication::style();
    r.folderButton = Make<QPushButton>(p, rowname::FolderButton(n), FolderX, cy, FolderW, 26);
    r.folderButton->setIcon(style->standardIcon(QStyle::SP_DirIcon));
    r.folderButton->setToolTip(QStringLiteral("选择记录存储目录"));
    r.folderButton->hide();
    r.openButton = Make<QPushButton>(p, rowname::OpenButton(n), OpenX, cy, OpenW, 26);
    r.openButton->setIcon(style->standardIcon(QStyle::SP_DirOpenIcon));
    r.openButton->setToolTip(QStringLiteral("打开记录保存目录"));
    r.openButton->hide();

    r.recordNo = Make<QLabel>(p, rowname::RecordLabel(n), RecordX, cy, RecordW, 26);
    r.recordNo->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    // The switch pattern lies over the value and unit columns: two lines of eight boxes,
    // 1..8 above and 9..16 below, with the position labels at both ends. Each box is a
    // target of at least 16 x 16 px; the labels are as wide as their text.
    const int plW = UnitX + UnitW - ValueX;
    r.switchPanel = Make<QFrame>(p, rowname::SwitchPanel(n), ValueX, 0, plW, Height);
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
        SmallLabel(r.switchPanel, QString::number(1 + 8 * line), 0, y, leftW - 1, lineH,
                   Qt::AlignRight | Qt::AlignVCenter);
        SmallLabel(r.switchPanel, QString::number(8 + 8 * line), plW - rightW + 1, y, rightW - 1, lineH,
                   Qt::AlignLeft | Qt::AlignVCenter);
        for (int i = 0; i < 8; ++i) {
            const int k = 1 + 8 * line + i;
            r.switches[k] =
                Make<QCheckBox>(r.switchPanel, rowname::SwitchBox(n, k), boxesX + i * step, y, step, lineH);
        }
    }
    r.switchPanel->hide();
    return r;
}
