#pragma once
// The frame channelPanel with the 16 channel rows: column headings, the rows built from the
// naming scheme, and the row rules that do not send anything (rebuilding the rows from the
// channel records, showing a chosen range, enabling the range buttons). Everything a row's
// controls start is passed on as a signal carrying the channel number.

#include "panel/ChannelRow.h"

#include <QGroupBox>

#include <array>
#include <optional>
#include <vector>

class QLabel;

class Device;
struct RangeItem;

class ChannelPanel : public QGroupBox {
    Q_OBJECT
public:
    explicit ChannelPanel(QWidget *parent = nullptr);

    ChannelRow &row(int n) { return m_rows[n]; }
    const ChannelRow &row(int n) const { return m_rows[n]; }

    // Brings rows 1..16 in line with the device's channel records (after every connect).
    void rebuildChannelPanel(const Device &device);
    // Shows the range chosen in row n: limits and unit, or the channel-off state. Sends
    // nothing.
    void showChosenRange(int n);
    // Enables every range button exactly when `manualSwitching` ("测量信号手动切档").
    void updateRangeButtons(bool manualSwitching);
    // The range item carried by the chosen entry of row n; nullptr when none is chosen.
    const RangeItem *chosenRange(int n, RangeItem *storage) const;

    // The rate last passed on from row n is not one the instrument has: the rate passed on
    // before it goes back into the box.
    void revertRate(int n);

    // As drawn for the form's font; the panel's size for the font it has is sizeHint().
    static constexpr int HeaderTop = 8;
    static constexpr int RowsTop = 28;
    static int panelHeight() { return RowsTop + 16 * rowgeom::Height + 4; }

    // The panel's natural size for its font and language: headings and 16 rows, nothing cut.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void rangeChosen(int n);         // the operator chose an entry of RzComboBox + n
    void rangeSwitchClicked(int n);  // "切档"
    void outputClicked(int n);       // "输出" / "读取", or Enter in the row's value edit (valueEdit(n))
    void rateChanged(int n);         // a new rate text of ccy + n was chosen or confirmed
    void compensationClicked(int n); // "补偿温度"
    void chooseFolderClicked(int n); // clear + n
    void openFolderClicked(int n);   // RzBitBtn + (54 + n)

protected:
    void changeEvent(QEvent *event) override;
    // A closed range or rate box stepped by the arrow keys or the wheel only shows the range
    // or rate; it is chosen (rangeChosen, rateChanged) when confirmed: Enter, or the focus
    // leaving the box.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Places the headings and the rows for the font the panel has now.
    void layOutRows();
    void setRowKind(ChannelRow &r, int moduleType);
    void commitRate(int n);
    std::array<ChannelRow, 17> m_rows{}; // 1..16
    bool rateBoxEvent(int n, QEvent *event);
    int m_rangeStepping = 0; // the row whose range box (n) or rate box (-n) is being stepped now
    std::array<bool, 17> m_rangeStepped{}; // stepped to a range not chosen yet
    // The rate text last passed on per row; none after a range was chosen, whose frame the
    // rate then has to follow again.
    std::array<std::optional<QString>, 17> m_rateCommitted;
    std::array<QString, 17> m_ratePrevious; // the one passed on before it
    struct Heading {
        QLabel *label = nullptr;
        int first = 0, last = 0; // the columns it stands over
        int widen = 0;           // drawn px it reaches past them on each side
    };
    std::vector<Heading> m_headings;
    QSize m_natural;
    bool m_layoutPending = false;
};
