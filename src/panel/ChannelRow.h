#pragma once
// One channel row of the main window and the naming scheme of its controls. Every control
// of a row is named by a fixed prefix and a number computed from the channel number, so
// that the commands find a row's controls by name (findChild) or through ChannelRow.

#include "form/Form.h"

#include <QString>
#include <QStringList>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
struct RangeItem;

// Control names of channel n (1..16).
namespace rowname {
QString selectBox(int n);        // "CheckBox" + n
QString kindLabel(int n);        // "Label" + (2n - 1)
QString rangeBox(int n);         // "RzComboBox" + n
QString valueEdit(int n);        // "RzEdit" + n
QString unitLabel(int n);        // "Label" + 2n; Label87, Label94, Label101, Label108 for 13..16
QString rateBox(int n);          // "ccy" + n
QString rangeButton(int n);      // "RzBitBtn" + n
QString outputButton(int n);     // "RzBitBtns" + (20 + n)
QString rangeLabel(int n);       // "Label" + (32 + n)
QString compButton(int n);       // "btc" + n
QString folderButton(int n);     // "clear" + n
QString openButton(int n);       // "RzBitBtn" + (54 + n)
QString recordLabel(int n);      // "ljl" + n
QString switchPanel(int n);      // "pl" + n
QString switchBox(int n, int k); // "rck" + two-digit n + k
QString rowPanel(int n);         // "Panel" + n
} // namespace rowname

// The kind label's caption for an output row ("输") or a measurement row ("测"), in the
// programs' language.
QString kindCaption(bool output);

// Column geometry shared by the rows and the column headings, as drawn for the form's font
// (the placed geometry is RowGeometry's).
namespace rowgeom {
constexpr int Height = 34;
constexpr int SelectX = 2, SelectW = 58;
constexpr int KindX = 60, KindW = 18;
constexpr int RangeX = 80, RangeW = 116; // the longest range name ("RTD-Pt100 3线") whole
// The switch pattern covers the value and unit columns: eight boxes of 16 px and the
// position labels need this room.
constexpr int ValueX = 198, ValueW = 92;
constexpr int UnitX = 292, UnitW = 52;
// The rate box holds the four digits of the highest rates ("2000") beside its arrow.
constexpr int RateX = 346, RateW = 58;
constexpr int RangeBtnX = 406, RangeBtnW = 40;
constexpr int OutputBtnX = 448, OutputBtnW = 40;
constexpr int RangeTextX = 490, RangeTextW = 87;
constexpr int CompX = 579, CompW = 60;
constexpr int FolderX = 579, FolderW = 29;
constexpr int OpenX = 610, OpenW = 29;
constexpr int RecordX = 641, RecordW = 43;
constexpr int Width = 684;
constexpr int ControlHeight = 26; // every control, centred in its row

// The columns of RowGeometry, left to right. The compensation button lies over the two
// folder buttons (only one of them is ever shown).
enum Column {
    SelectCol,
    KindCol,
    RangeCol,
    ValueCol,
    UnitCol,
    RateCol,
    RangeBtnCol,
    OutputBtnCol,
    RangeTextCol,
    FolderCol,
    OpenCol,
    RecordCol
};
} // namespace rowgeom

struct ChannelRow {
    int n = 0;
    QWidget *panel = nullptr;    // Panel + n: the whole row
    QCheckBox *select = nullptr; // CheckBox + n, "CH" + n
    QLabel *kind = nullptr;      // "输" or "测"
    QComboBox *range = nullptr;  // the module's ranges; each entry carries its RangeItem
    QLineEdit *value = nullptr;  // value to output, or the last reading
    QLabel *unit = nullptr;
    QComboBox *rate = nullptr;              // sampling rate text
    QPushButton *rangeButton = nullptr;     // "切档"
    QPushButton *outputButton = nullptr;    // "输出" / "读取"
    QLabel *rangeText = nullptr;            // module text, then the chosen range's limits
    QPushButton *compButton = nullptr;      // "补偿温度"
    QPushButton *folderButton = nullptr;    // choose the log folder
    QPushButton *openButton = nullptr;      // open the log folder
    QLabel *recordNo = nullptr;             // record count or compensation temperature
    QWidget *switchPanel = nullptr;         // pl + n
    std::array<QCheckBox *, 17> switches{}; // 1..16

    // Shows the row's kind on its kind label. A row never given one counts as an output row.
    void setKind(bool output);
    bool isOutputRow() const;  // kind label shows "输"
    bool isMeasureRow() const; // kind label shows "测"
    // Gives each control the name a screen reader announces: its channel and what it is
    // ("CH7 读取", "CH7 采样次/S"), after the captions as they are now.
    void nameControls();
};

// A range's limits and unit as the row shows them once it is chosen ("0～10 V").
QString rangeLimitsText(const RangeItem &item);

// Where the controls of a row go for their font and the programs' language: the drawn columns
// (rowgeom) at the form's font; a larger font scales them, and a column whose texts need more
// room (the range names and limits of every module kind, each caption a button can show, a
// translation) is widened. Rows keep one line: a larger font makes them taller, not wrapped.
struct RowGeometry {
    form::Columns columns;
    int height = rowgeom::Height;               // of a row
    int controlHeight = rowgeom::ControlHeight; // of its controls, centred in the row
    int width() const { return columns.right(); }
    form::Scale scale() const { return columns.scale(); }
};
// The geometry row `r`'s controls need (any row: they share font and texts). The column
// headings add their own needs to `columns` before the rows are placed.
RowGeometry rowGeometry(const ChannelRow &r);
// Places row `r` at `top` of its parent, in `g`'s columns.
void placeChannelRow(ChannelRow &r, const RowGeometry &g, int top);

// Builds the controls of channel n inside `parent` (top-left corner of the row at `top`), in
// the initial state of a row that has never been connected: kind "输", empty range list,
// pattern panel, compensation and log buttons hidden. Placed in the row's own geometry
// (rowGeometry); a panel of rows places them all in one geometry afterwards.
ChannelRow buildChannelRow(int n, QWidget *parent, int top);
