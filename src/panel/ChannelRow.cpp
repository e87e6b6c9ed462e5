/*
 * Builds one channel row's controls, names them by the rowname scheme, and places them in columns
 * sized for the current font and for every text a column can show. buildChannelRow makes each
 * widget inside a frameless row panel, hides the switch pattern, compensation and log-folder
 * controls, sets the tab order and the screen-reader names, then calls rowGeometry and
 * placeChannelRow, so a lone row is already laid out. rowGeometry widens the drawn columns to the
 * widest texts over the catalog of every module kind (gathered once by everyRange). The row's kind
 * is kept in a widget property beside its translated caption, so isOutputRow and isMeasureRow do
 * not depend on the language.
 */
#include "panel/ChannelRow.h"

#include "base/Helpers.h"
#include "device/ChannelOps.h"
#include "device/Protocol.h"
#include "device/RangeCatalog.h"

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
#include <vector>

namespace rowname {
QString selectBox(int n) {
    return QStringLiteral("CheckBox%1").arg(n);
}
QString kindLabel(int n) {
    // Kind labels take the odd numbers and unit labels (rows 1..12) the even ones, so row 3 gets
    // Label5 and Label6.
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
    // Rows 1..12 use 2n, so row 5 gives Label10; row 14 gives late[1], Label94. The "& 3" keeps
    // the index inside the four entries for any n above 12.
    return QStringLiteral("Label%1").arg(n <= 12 ? 2 * n : late[(n - 13) & 3]);
}
QString rateBox(int n) {
    return QStringLiteral("ccy%1").arg(n);
}
QString rangeButton(int n) {
    return QStringLiteral("RzBitBtn%1").arg(n);
}
QString outputButton(int n) {
    // Rows 1..16 give RzBitBtns21..RzBitBtns36.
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
    // Rows 1..16 give RzBitBtn55..RzBitBtn70, apart from the range buttons RzBitBtn1..RzBitBtn16
    // that share the prefix.
    return QStringLiteral("RzBitBtn%1").arg(54 + n);
}
QString recordLabel(int n) {
    return QStringLiteral("ljl%1").arg(n);
}
QString switchPanel(int n) {
    return QStringLiteral("pl%1").arg(n);
}
QString switchBox(int n, int k) {
    // k is appended unpadded, so switches 1..9 end in one digit and 10..16 in two.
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
    return output ? QCoreApplication::translate("ChannelRow", "输")
                  : QCoreApplication::translate("ChannelRow", "测");
}

void ChannelRow::setKind(bool output) {
    kind->setText(kindCaption(output));
    // isOutputRow and isMeasureRow read this property, not the caption, so a change of language
    // leaves the kind as it was.
    kind->setProperty(KindProperty, output ? QStringLiteral("output") : QStringLiteral("measure"));
}
bool ChannelRow::isOutputRow() const {
    // A row never given a kind shows the output caption, and counts as one.
    return kind && kind->property(KindProperty).toString() != QLatin1String("measure");
}
bool ChannelRow::isMeasureRow() const {
    return kind && kind->property(KindProperty).toString() == QLatin1String("measure");
}

void ChannelRow::nameControls() {
    // Every name starts with the channel, e.g. "CH7 ", then what the control is.
    const QString ch = QStringLiteral("CH%1 ").arg(n);
    auto named = [&ch](QWidget *w, const QString &what) {
        QString text = what;
        // Mnemonic markers are dropped so they are not read out with the caption.
        text.remove(QLatin1Char('&'));
        w->setAccessibleName(ch + text);
    };
    // By the headings of their columns.
    named(range, QCoreApplication::translate("ChannelPanel", "信号"));
    named(value, QCoreApplication::translate("ChannelPanel", "数据"));
    named(rate, QCoreApplication::translate("ChannelPanel", "采样次/S"));
    // By their captions or, the icon buttons, by what they do.
    named(rangeButton, rangeButton->text());
    named(outputButton, outputButton->text());
    named(compButton, compButton->text());
    named(folderButton, QCoreApplication::translate("ChannelRow", "选择记录目录"));
    named(openButton, QCoreApplication::translate("ChannelRow", "打开记录目录"));
    for (int k = 1; k <= 16; ++k)
        if (switches[k]) switches[k]->setAccessibleName(QCoreApplication::translate("ChannelRow", "CH%1 开关 %2").arg(n).arg(k));
}

QString rangeLimitsText(const RangeItem &item) {
    return floatToText(item.low) + QCoreApplication::translate("ChannelPanel", "～") +
           floatToText(item.high) + QStringLiteral(" ") + rangeDisplayUnit(item);
}

namespace {
using form::make;

constexpr int SwitchLabelPixels = 8; // the position labels of the switch pattern, as drawn

QLabel *smallLabel(QWidget *parent, const QString &text, Qt::Alignment align) {
    auto *label = new QLabel(text, parent);
    label->setAlignment(align);
    return label;
}

// Every range the rows can be given, from the catalog of every module kind.
const std::vector<RangeItem> &everyRange() {
    // Built on the first call and kept for the program's life; a range found in more than one
    // catalog appears more than once, which only repeats it in the width measurements.
    static const std::vector<RangeItem> all = [] {
        std::vector<RangeItem> items;
        for (int type : {qm::ModuleOutput, qm::ModuleMeasure32, qm::ModuleMeasure33, qm::ModuleSwitchOut,
                         qm::ModuleSwitchIn})
            for (const RangeItem &item : rangeCatalog(type))
                items.push_back(item);
        return items;
    }();
    return all;
}
} // namespace

RowGeometry rowGeometry(const ChannelRow &r) {
    using namespace rowgeom;
    // The scale follows the row panel's font; the columns start from the drawn x and widths and
    // only grow through need and needSpan below.
    const form::Scale s = form::Scale::forFont(r.panel->font());
    RowGeometry g{form::Columns(s)};
    form::Columns &c = g.columns;
    c.add(SelectX, SelectW);
    c.add(KindX, KindW);
    c.add(RangeX, RangeW);
    c.add(ValueX, ValueW);
    c.add(UnitX, UnitW);
    c.add(RateX, RateW);
    c.add(RangeBtnX, RangeBtnW);
    c.add(OutputBtnX, OutputBtnW);
    c.add(RangeTextX, RangeTextW);
    c.add(FolderX, FolderW);
    c.add(OpenX, OpenW);
    c.add(RecordX, RecordW);

    // Measuring every range of every module kind, not the module the row has now, keeps the column
    // widths fixed when a connect changes a row's module.
    QStringList channels, names, units, limits;
    for (int n = 1; n <= 16; ++n)
        channels << QStringLiteral("CH%1").arg(n);
    for (const RangeItem &item : everyRange()) {
        names << rangeDisplayName(item);
        units << rangeDisplayUnit(item);
        limits << rangeLimitsText(item);
    }
    c.need(SelectCol, form::textWidth(r.select, channels));
    c.need(KindCol, form::textWidth(r.kind, QStringList{kindCaption(true), kindCaption(false)}));
    c.need(RangeCol, form::textWidth(r.range, names));
    c.need(UnitCol, form::textWidth(r.unit, units));
    c.need(RateCol, form::textWidth(r.rate, ops::rateTexts()));
    c.need(RangeBtnCol, form::textWidth(r.rangeButton, QCoreApplication::translate("ChannelRow", "切档")));
    c.need(OutputBtnCol,
           form::textWidth(r.outputButton, QStringList{QCoreApplication::translate("ChannelRow", "输出"),
                                                       QCoreApplication::translate("ChannelRow", "读取")}));
    c.need(RangeTextCol, form::textWidth(r.rangeText, limits));
    // The compensation button lies over both folder columns, so its caption's width is asked of
    // the two together.
    c.needSpan(FolderCol, OpenCol,
               form::textWidth(r.compButton, QCoreApplication::translate("ChannelRow", "补偿温度")));

    // The controls take a line of their font with room for frames; the row keeps its margins.
    g.controlHeight = std::max(s(ControlHeight), r.panel->fontMetrics().height() + 10);
    g.height = std::max(s(Height), g.controlHeight + s(Height - ControlHeight));
    return g;
}

void placeChannelRow(ChannelRow &r, const RowGeometry &g, int top) {
    using namespace rowgeom;
    const form::Columns &c = g.columns;
    const form::Scale s = g.scale();
    // The row starts at x s(4) of its parent and is as wide as its columns reach.
    r.panel->setGeometry(s(4), top, g.width(), g.height);
    // Controls are centred vertically: a 34 px row with 26 px controls puts them at y 4.
    const int cy = (g.height - g.controlHeight) / 2, ch = g.controlHeight;
    auto place = [&](QWidget *w, int column) { w->setGeometry(c.x(column), cy, c.width(column), ch); };
    place(r.select, SelectCol);
    place(r.kind, KindCol);
    place(r.range, RangeCol);
    place(r.value, ValueCol);
    place(r.unit, UnitCol);
    place(r.rate, RateCol);
    place(r.rangeButton, RangeBtnCol);
    place(r.outputButton, OutputBtnCol);
    place(r.rangeText, RangeTextCol);
    // Set before the folder buttons, over the same span; only one of them is shown at a time.
    r.compButton->setGeometry(c.x(FolderCol), cy, c.spanWidth(FolderCol, OpenCol), ch);
    place(r.folderButton, FolderCol);
    place(r.openButton, OpenCol);
    place(r.recordNo, RecordCol);
    // At the drawn size the buttons keep the icon size they have; otherwise the style's icon size
    // is scaled with the font.
    if (!s.isDrawnSize()) { // the style's icons, grown with the font
        const int icon =
            s(r.folderButton->style()->pixelMetric(QStyle::PM_ButtonIconSize, nullptr, r.folderButton));
        r.folderButton->setIconSize(QSize(icon, icon));
        r.openButton->setIconSize(QSize(icon, icon));
    }

    // The switch pattern lies over the value and unit columns: two lines of eight boxes,
    // 1..8 above and 9..16 below, with the position labels at both ends. Each box is a
    // target of at least 16 x 16 px (more at a larger font); the labels are as wide as their
    // text.
    const int plW = c.spanWidth(ValueCol, UnitCol);
    r.switchPanel->setGeometry(c.x(ValueCol), 0, plW, g.height);
    const int indicator = s(12);
    r.switchPanel->setStyleSheet(
        QStringLiteral("QCheckBox::indicator { width: %1px; height: %1px; }").arg(indicator));
    QFont small = r.panel->font();
    small.setPixelSize(s(SwitchLabelPixels));
    const QFontMetrics fm(small);
    // Each label is as wide as its widest number ("9" left, "16" right) plus 2 px.
    const int leftW = fm.horizontalAdvance(QStringLiteral("9")) + 2;
    const int rightW = fm.horizontalAdvance(QStringLiteral("16")) + 2;
    // Each box gets a step of at least s(16); leftover room centres the eight boxes. For a 146 px
    // span with labels 7 and 12 px wide, (146 - 19) / 8 = 15 is raised to 16, and boxesX = 7 +
    // (146 - 19 - 128) / 2 = 7.
    const int step = std::max(s(16), (plW - leftW - rightW) / 8), lineH = g.height / 2;
    const int boxesX = leftW + (plW - leftW - rightW - 8 * step) / 2;
    // The position labels, in the order they were made: left and right of each line.
    const QList<QLabel *> labels = r.switchPanel->findChildren<QLabel *>(Qt::FindDirectChildrenOnly);
    for (int line = 0; line < 2; ++line) {
        const int y = line * lineH;
        // The labels are placed only when exactly the four made by buildChannelRow are found; the
        // boxes are placed either way.
        if (labels.size() == 4) {
            QLabel *left = labels[2 * line], *right = labels[2 * line + 1];
            left->setFont(small);
            right->setFont(small);
            left->setGeometry(0, y, leftW - 1, lineH);
            right->setGeometry(plW - rightW + 1, y, rightW - 1, lineH);
        }
        for (int i = 0; i < 8; ++i)
            r.switches[1 + 8 * line + i]->setGeometry(boxesX + i * step, y, step, lineH);
    }
}

ChannelRow buildChannelRow(int n, QWidget *parent, int top) {
    ChannelRow r;
    r.n = n;
    // Every control is made with an empty rectangle; placeChannelRow at the end gives all of them
    // their geometry.
    r.panel = make<QFrame>(parent, rowname::rowPanel(n), QRect());
    static_cast<QFrame *>(r.panel)->setFrameShape(QFrame::NoFrame);
    QWidget *p = r.panel;

    r.select = make<QCheckBox>(p, rowname::selectBox(n), QRect());
    r.select->setText(QStringLiteral("CH%1").arg(n));

    r.kind = make<QLabel>(p, rowname::kindLabel(n), QRect());
    r.kind->setText(kindCaption(true));
    r.kind->setAlignment(Qt::AlignCenter);

    r.range = make<QComboBox>(p, rowname::rangeBox(n), QRect());
    // A fixed list: the operator can only pick one of the module's ranges.
    r.range->setEditable(false);
    r.range->setMaxVisibleItems(30);

    r.value = make<QLineEdit>(p, rowname::valueEdit(n), QRect());

    r.unit = make<QLabel>(p, rowname::unitLabel(n), QRect());
    r.unit->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    r.rate = make<QComboBox>(p, rowname::rateBox(n), QRect());
    r.rate->setEditable(true);
    // Typed text is not added to the list; the box stays editable so a rate not in the list can be
    // typed.
    r.rate->setInsertPolicy(QComboBox::NoInsert);
    r.rate->addItems(ops::rateTexts());
    r.rate->setCurrentText(QStringLiteral("5"));

    r.rangeButton = make<QPushButton>(p, rowname::rangeButton(n), QRect());
    r.rangeButton->setText(QCoreApplication::translate("ChannelRow", "切档"));
    r.outputButton = make<QPushButton>(p, rowname::outputButton(n), QRect());
    r.outputButton->setText(QCoreApplication::translate("ChannelRow", "输出"));

    r.rangeText = make<QLabel>(p, rowname::rangeLabel(n), QRect());
    r.rangeText->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    r.compButton = make<QPushButton>(p, rowname::compButton(n), QRect());
    r.compButton->setText(QCoreApplication::translate("ChannelRow", "补偿温度"));
    // Hidden until the row's module needs it, like the folder buttons and the switch pattern
    // below.
    r.compButton->hide();

    QStyle *style = QApplication::style();
    r.folderButton = make<QPushButton>(p, rowname::folderButton(n), QRect());
    r.folderButton->setIcon(style->standardIcon(QStyle::SP_DirIcon));
    r.folderButton->setToolTip(QCoreApplication::translate("ChannelRow", "选择记录存储目录"));
    r.folderButton->hide();
    r.openButton = make<QPushButton>(p, rowname::openButton(n), QRect());
    r.openButton->setIcon(style->standardIcon(QStyle::SP_DirOpenIcon));
    r.openButton->setToolTip(QCoreApplication::translate("ChannelRow", "打开记录保存目录"));
    r.openButton->hide();

    r.recordNo = make<QLabel>(p, rowname::recordLabel(n), QRect());
    r.recordNo->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);

    r.switchPanel = make<QFrame>(p, rowname::switchPanel(n), QRect());
    r.switchPanel->setAutoFillBackground(true); // covers the value and unit underneath
    for (int line = 0; line < 2; ++line) {
        smallLabel(r.switchPanel, QString::number(1 + 8 * line), Qt::AlignRight | Qt::AlignVCenter);
        smallLabel(r.switchPanel, QString::number(8 + 8 * line), Qt::AlignLeft | Qt::AlignVCenter);
    }
    for (int k = 1; k <= 16; ++k)
        r.switches[k] = make<QCheckBox>(r.switchPanel, rowname::switchBox(n, k), QRect());
    r.switchPanel->hide();
    // Tab runs through the row left to right, the switch pattern in place of the value.
    std::vector<QWidget *> order{r.select, r.range, r.value};
    for (int k = 1; k <= 16; ++k)
        order.push_back(r.switches[k]);
    for (QWidget *w : {static_cast<QWidget *>(r.rate), static_cast<QWidget *>(r.rangeButton),
                       static_cast<QWidget *>(r.outputButton), static_cast<QWidget *>(r.compButton),
                       static_cast<QWidget *>(r.folderButton), static_cast<QWidget *>(r.openButton)})
        order.push_back(w);
    for (std::size_t i = 0; i + 1 < order.size(); ++i)
        QWidget::setTabOrder(order[i], order[i + 1]);
    r.nameControls();
    // The row gets its own geometry now, so it is usable on its own; a panel may place it again in
    // a shared geometry.
    placeChannelRow(r, rowGeometry(r), top);
    return r;
}
