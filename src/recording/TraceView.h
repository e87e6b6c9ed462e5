#pragma once
// The trace panel's view: the newest lines of the communication trace, read-only, in a fixed
// pitch font. It keeps a bounded tail of lines (the store keeps them all) and lays out and
// paints only the lines that are on screen, so a flood of lines costs a copy per line and one
// repaint per refresh, however many lines arrive.
//
// The scroll bar counts lines: its value is the line at the top. At its maximum the view
// follows the newest line; scrolled up, it stays on the lines the operator reads (also while
// the oldest lines of the tail are let go beneath it), and it follows again once back at the
// bottom. Long lines wrap at the view's width.
//
// Lines can be selected (mouse, Shift+click, Ctrl+A) and copied (Ctrl+C, the context menu);
// a selection stays on its lines while new ones come. Screen readers get the lines on screen as
// read-only text.
//
// When lines come faster than the view can show them (more arrive between two refreshes than
// fit on screen), a label given to the view says how many lines a second are arriving.

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QFont>
#include <QStringList>

#include <deque>
#include <vector>

class QLabel;
class QTimer;

class TraceView : public QAbstractScrollArea {
    Q_OBJECT
public:
    static constexpr int DefaultTailLines = 1000;

    explicit TraceView(QWidget *parent = nullptr);

    // How many of the newest lines are kept for display (at least 1). Older lines go.
    void setTailLines(int lines);
    int tailLines() const { return m_tail; }

    // Adds lines after those shown. A line holding line breaks shows as several lines.
    void appendLines(const QStringList &lines);
    void clear();

    // What the view holds (its tail), oldest first.
    int lineCount() const { return int(m_lines.size()); }
    QString line(int i) const { return m_lines[std::size_t(i)].text; }
    QString lastLine() const { return m_lines.empty() ? QString() : m_lines.back().text; }
    // The lines held, joined by '\n' (as a text box would give them).
    QString toPlainText() const;
    // The lines on screen, top to bottom, joined by '\n' (what a screen reader reads).
    QString visibleText() const;
    // The selected lines, oldest first, joined by '\n'; empty without a selection.
    QString selectedText() const;
    bool hasSelection() const { return m_anchor >= 0; }
    // Selects lines first..last of those held (0 is the oldest); selectAll takes every one.
    void selectLines(int first, int last);
    void selectAll();
    void clearSelection();
    void copy() const; // the selected lines to the clipboard
    // The line (0 the oldest held) at height y of the viewport; -1 where there is none.
    int lineAt(int y) const;
    // The view keeps its newest line in view.
    bool follows() const { return m_follows; }

    // The label that tells the arrival rate when lines come faster than they are shown; the
    // view sets its text and shows or hides it. Not owned. `windowMs`: the time over which
    // the rate is counted (a second).
    void setRateLabel(QLabel *label, int windowMs = 1000);
    // What the rate label says when `linesPerSecond` lines arrive faster than they are shown.
    static QString rateNote(qint64 linesPerSecond);
    // Lines that arrived and went by without being shown, since the last clear.
    qint64 linesNotShown() const { return m_notShown; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    struct Line {
        QString text;
        mutable int rows = -1; // wrapped rows at m_layoutWidth; -1: not measured yet
    };
    int rowsOf(const Line &line) const;
    int rowHeight() const;
    mutable int m_rowHeight = 0;
    mutable QFont m_rowHeightFont;
    int textWidth() const;
    int linesFittingAtBottom() const;
    void updateRange();
    void forgetMeasures();
    void countArrivals(qint64 arrived, qint64 notShown);
    void showRate();

    // The lines on screen: index into m_lines and the top of its first row in the viewport.
    struct Placed {
        int index;
        qreal top;
    };
    std::vector<Placed> placedLines() const;
    void textChanged();

    std::deque<Line> m_lines;
    // The selection as numbers of lines since the view began (they stay on their lines while
    // the oldest go); -1: none.
    qint64 m_firstNumber = 0; // the number of m_lines.front()
    qint64 m_anchor = -1, m_caret = -1;
    int m_tail = DefaultTailLines;
    bool m_follows = true;
    bool m_settingRange = false;
    mutable int m_layoutWidth = -1;

    QLabel *m_rateLabel = nullptr;
    QTimer *m_rateTimer = nullptr;
    QElapsedTimer m_rateClock;
    int m_rateWindowMs = 1000;
    qint64 m_arrived = 0, m_windowNotShown = 0; // in the present window
    qint64 m_notShown = 0;
};
