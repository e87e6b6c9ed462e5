#include "recording/TraceView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace {
constexpr int Margin = 4; // around the text, as a text box leaves

QTextOption wrapping() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays out `text` at `width`, one row every `pitch` pixels; the number of rows it takes. Every
// row of every line gets the same pitch, so that a line's place follows from its row count
// alone (a row holding Chinese characters drawn from a fallback font is taller than the font's
// own line spacing: a row's own height would move the lines below it).
int layOut(QTextLayout &layout, int width, int pitch) {
    layout.setTextOption(wrapping());
    layout.beginLayout();
    int rows = 0;
    for (QTextLine row = layout.createLine(); row.isValid(); row = layout.createLine()) {
        row.setLineWidth(width);
        row.setPosition(QPointF(0, qreal(rows) * pitch));
        ++rows;
    }
    layout.endLayout();
    return std::max(1, rows);
}

// What a screen reader gets of the view: read-only text, the lines on screen, with the
// selected lines as its selection.
class TraceViewAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit TraceViewAccessible(QWidget *w) : QAccessibleWidget(w, QAccessible::EditableText) {}

    void *interface_cast(QAccessible::InterfaceType t) override {
        if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface *>(this);
        return QAccessibleWidget::interface_cast(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.readOnly = true;
        s.multiLine = true;
        s.selectableText = true;
        return s;
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return shown();
        return QAccessibleWidget::text(t);
    }

    void selection(int index, int *start, int *end) const override {
        *start = *end = 0;
        if (index != 0 || !view()->hasSelection()) return;
        const QString all = shown(), chosen = view()->selectedText();
        const qsizetype at = all.indexOf(chosen);
        if (at < 0) return;
        *start = int(at);
        *end = int(at + chosen.size());
    }
    int selectionCount() const override {
        int start, end;
        selection(0, &start, &end);
        return end > start ? 1 : 0;
    }
    void addSelection(int, int) override {}
    void removeSelection(int) override { view()->clearSelection(); }
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QString text(int start, int end) const override { return shown().mid(start, end - start); }
    int characterCount() const override { return int(shown().size()); }
    QRect characterRect(int) const override { return QRect(); }
    int offsetAtPoint(const QPoint &) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int *start, int *end) const override {
        *start = *end = offset;
        return QString();
    }

private:
    TraceView *view() const { return static_cast<TraceView *>(widget()); }
    QString shown() const { return view()->visibleText(); }
};

QAccessibleInterface *traceViewAccessible(const QString &className, QObject *object) {
    if (className == QLatin1String("TraceView") && object && object->isWidgetType())
        return new TraceViewAccessible(static_cast<QWidget *>(object));
    return nullptr;
}
} // namespace

TraceView::TraceView(QWidget *parent) : QAbstractScrollArea(parent) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    viewport()->setBackgroundRole(QPalette::Base);
    viewport()->setAutoFillBackground(true);
    verticalScrollBar()->setSingleStep(1);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    static const bool accessible = [] {
        QAccessible::installFactory(traceViewAccessible);
        return true;
    }();
    Q_UNUSED(accessible);
    // The operator moving the bar decides whether the view follows the newest line; the view
    // moving it itself (new lines, a resize) does not.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (!m_settingRange) m_follows = value >= verticalScrollBar()->maximum();
        viewport()->update();
    });
}

void TraceView::setTailLines(int lines) {
    m_tail = std::max(1, lines);
    if (int(m_lines.size()) > m_tail) {
        const int dropped = int(m_lines.size()) - m_tail;
        m_lines.erase(m_lines.begin(), m_lines.end() - m_tail);
        m_firstNumber += dropped;
        updateRange();
        viewport()->update();
    }
}

void TraceView::appendLines(const QStringList &lines) {
    if (lines.isEmpty()) return;
    // Only the newest tail of a batch can stay; the rest is let go before it is copied.
    qint64 arrived = 0;
    int kept = 0;
    const int oldCount = int(m_lines.size());
    auto add = [this, &kept](const QString &text) {
        m_lines.push_back(Line{text});
        ++kept;
    };
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString &text = lines[i];
        if (text.contains(QLatin1Char('\n'))) {
            const QStringList parts = text.split(QLatin1Char('\n'));
            arrived += parts.size();
            for (const QString &part : parts)
                add(part);
        } else {
            ++arrived;
            if (lines.size() - i <= m_tail) add(text);
        }
    }
    const int dropped = std::max(0, oldCount + kept - m_tail); // the oldest, in front
    if (dropped > 0) {
        m_lines.erase(m_lines.begin(), m_lines.begin() + dropped);
        m_firstNumber += dropped;
        // A selection whose lines all went goes with them.
        if (m_anchor >= 0 && std::max(m_anchor, m_caret) < m_firstNumber) m_anchor = m_caret = -1;
    }
    const int droppedOld = std::min(dropped, oldCount); // lines that were held before
    if (!m_follows && droppedOld > 0) {
        // Scrolled up: the lines being read stay where they are while older ones go.
        m_settingRange = true;
        verticalScrollBar()->setValue(std::max(0, verticalScrollBar()->value() - droppedOld));
        m_settingRange = false;
    }
    updateRange();
    viewport()->update();
    // Following, the lines that will be painted are those that fit at the bottom; the rest of
    // the batch went by unseen. Scrolled up, the operator chose not to see them.
    const qint64 unseen = m_follows ? std::max<qint64>(0, arrived - linesFittingAtBottom()) : 0;
    countArrivals(arrived, unseen);
    textChanged();
}

void TraceView::clear() {
    m_firstNumber += qint64(m_lines.size());
    m_anchor = m_caret = -1;
    m_lines.clear();
    m_follows = true;
    m_arrived = m_windowNotShown = m_notShown = 0;
    m_rateClock.invalidate();
    if (m_rateTimer) m_rateTimer->stop();
    if (m_rateLabel) m_rateLabel->hide();
    updateRange();
    viewport()->update();
    textChanged();
}

QString TraceView::toPlainText() const {
    QStringList texts;
    texts.reserve(qsizetype(m_lines.size()));
    for (const Line &l : m_lines)
        texts << l.text;
    return texts.join(QLatin1Char('\n'));
}

// --- layout ------------------------------------------------------------------------------------

// The pitch of a row: the font's line spacing, or the height of a row with the trace's own
// Chinese prefixes when that is taller (they may come from a fallback font).
int TraceView::rowHeight() const {
    const QFont f = font();
    if (m_rowHeightFont != f || m_rowHeight <= 0) {
        QTextLayout sample(QStringLiteral("收：发：0A FF"), f);
        sample.beginLayout();
        QTextLine row = sample.createLine();
        qreal height = 0;
        if (row.isValid()) {
            row.setLineWidth(1e6);
            height = row.height();
        }
        sample.endLayout();
        m_rowHeight = std::max({1, fontMetrics().lineSpacing(), int(std::ceil(height))});
        m_rowHeightFont = f;
    }
    return m_rowHeight;
}

int TraceView::textWidth() const {
    return std::max(1, viewport()->width() - 2 * Margin);
}

void TraceView::forgetMeasures() {
    for (const Line &l : m_lines)
        l.rows = -1;
    m_layoutWidth = textWidth();
}

int TraceView::rowsOf(const Line &line) const {
    if (m_layoutWidth != textWidth()) const_cast<TraceView *>(this)->forgetMeasures();
    if (line.rows < 0) {
        QTextLayout layout(line.text, font());
        line.rows = layOut(layout, m_layoutWidth, rowHeight());
    }
    return line.rows;
}

// How many of the newest lines fit in the view whole (at least one).
int TraceView::linesFittingAtBottom() const {
    const int height = viewport()->height();
    const int row = rowHeight();
    int used = 0, fit = 0;
    for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it) {
        used += rowsOf(*it) * row;
        if (used > height && fit > 0) break;
        ++fit;
        if (used >= height) break;
    }
    return std::max(1, fit);
}

void TraceView::updateRange() {
    QScrollBar *bar = verticalScrollBar();
    const int count = int(m_lines.size());
    const int fit = count ? linesFittingAtBottom() : 1;
    const int maximum = std::max(0, count - fit);
    m_settingRange = true;
    bar->setRange(0, maximum);
    bar->setPageStep(fit);
    if (m_follows) bar->setValue(maximum);
    m_settingRange = false;
}

void TraceView::resizeEvent(QResizeEvent *event) {
    QAbstractScrollArea::resizeEvent(event);
    updateRange();
}

void TraceView::showEvent(QShowEvent *event) {
    QAbstractScrollArea::showEvent(event);
    updateRange();
}

void TraceView::changeEvent(QEvent *event) {
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        forgetMeasures();
        updateRange();
        viewport()->update();
    }
}

void TraceView::scrollContentsBy(int, int) {
    viewport()->update();
}

// Only the lines on screen are laid out and drawn: from the top one down to the bottom edge, or,
// at the bottom, from the newest one up to the top edge (the oldest of them cut by the edge, as
// a text box scrolled to its end shows it).
std::vector<TraceView::Placed> TraceView::placedLines() const {
    std::vector<Placed> placed;
    const int height = viewport()->height();
    const int row = rowHeight();
    if (m_layoutWidth != textWidth()) const_cast<TraceView *>(this)->forgetMeasures();
    QScrollBar *bar = verticalScrollBar();
    if (bar->value() >= bar->maximum()) {
        qreal bottom = height - Margin;
        for (int i = int(m_lines.size()) - 1; i >= 0 && bottom > 0; --i) {
            const qreal top = bottom - rowsOf(m_lines[std::size_t(i)]) * row;
            placed.push_back({i, top});
            bottom = top;
        }
        std::reverse(placed.begin(), placed.end());
        return placed;
    }
    qreal y = Margin;
    for (int i = std::max(0, bar->value()); i < int(m_lines.size()) && y < height; ++i) {
        placed.push_back({i, y});
        y += rowsOf(m_lines[std::size_t(i)]) * row;
    }
    return placed;
}

void TraceView::paintEvent(QPaintEvent *) {
    QPainter painter(viewport());
    const int width = textWidth();
    const int row = rowHeight();
    const qint64 from = std::min(m_anchor, m_caret), to = std::max(m_anchor, m_caret);
    const QColor text = palette().color(QPalette::Text);
    const QColor chosenText = palette().color(QPalette::HighlightedText);
    const QBrush chosen = palette().brush(hasFocus() ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    for (const Placed &p : placedLines()) {
        const Line &line = m_lines[std::size_t(p.index)];
        QTextLayout layout(line.text, font());
        line.rows = layOut(layout, width, row);
        const qint64 number = m_firstNumber + p.index;
        const bool selected = m_anchor >= 0 && number >= from && number <= to;
        if (selected) painter.fillRect(QRectF(0, p.top, viewport()->width(), line.rows * row), chosen);
        painter.setPen(selected ? chosenText : text);
        layout.draw(&painter, QPointF(Margin, p.top));
    }
}

int TraceView::lineAt(int y) const {
    const int row = rowHeight();
    for (const Placed &p : placedLines())
        if (y >= p.top && y < p.top + rowsOf(m_lines[std::size_t(p.index)]) * row) return p.index;
    return -1;
}

QString TraceView::visibleText() const {
    QStringList texts;
    for (const Placed &p : placedLines())
        texts << m_lines[std::size_t(p.index)].text;
    return texts.join(QLatin1Char('\n'));
}

QString TraceView::selectedText() const {
    if (m_anchor < 0) return QString();
    const qint64 from = std::max(std::min(m_anchor, m_caret), m_firstNumber);
    const qint64 to = std::min(std::max(m_anchor, m_caret), m_firstNumber + qint64(m_lines.size()) - 1);
    QStringList texts;
    for (qint64 n = from; n <= to; ++n)
        texts << m_lines[std::size_t(n - m_firstNumber)].text;
    return texts.join(QLatin1Char('\n'));
}

void TraceView::selectLines(int first, int last) {
    if (m_lines.empty()) return clearSelection();
    const int count = int(m_lines.size());
    m_anchor = m_firstNumber + std::clamp(first, 0, count - 1);
    m_caret = m_firstNumber + std::clamp(last, 0, count - 1);
    viewport()->update();
}

void TraceView::selectAll() {
    selectLines(0, int(m_lines.size()) - 1);
}

void TraceView::clearSelection() {
    m_anchor = m_caret = -1;
    viewport()->update();
}

void TraceView::copy() const {
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

void TraceView::textChanged() {
    if (!QAccessible::isActive()) return;
    QAccessibleEvent event(this, QAccessible::ValueChanged);
    QAccessible::updateAccessibility(&event);
}

void TraceView::keyPressEvent(QKeyEvent *event) {
    if (event->matches(QKeySequence::Copy)) {
        copy();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (event->key() == Qt::Key_Escape && hasSelection()) {
        clearSelection();
        return;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

void TraceView::mousePressEvent(QMouseEvent *event) {
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    setFocus(Qt::MouseFocusReason);
    const int at = lineAt(int(event->position().y()));
    if (at < 0) return clearSelection();
    const qint64 number = m_firstNumber + at;
    if (!(event->modifiers() & Qt::ShiftModifier) || m_anchor < 0) m_anchor = number;
    m_caret = number;
    viewport()->update();
}

void TraceView::mouseMoveEvent(QMouseEvent *event) {
    if (!(event->buttons() & Qt::LeftButton) || m_anchor < 0) return QAbstractScrollArea::mouseMoveEvent(event);
    const int y = int(event->position().y());
    // Dragging past an edge scrolls a line at a time.
    if (y < 0) verticalScrollBar()->setValue(verticalScrollBar()->value() - 1);
    if (y > viewport()->height()) verticalScrollBar()->setValue(verticalScrollBar()->value() + 1);
    const int at = lineAt(std::clamp(y, 0, viewport()->height() - 1));
    if (at >= 0 && m_firstNumber + at != m_caret) {
        m_caret = m_firstNumber + at;
        viewport()->update();
    }
}

void TraceView::contextMenuEvent(QContextMenuEvent *event) {
    auto *menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *copyAction = menu->addAction(tr("复制"), this, &TraceView::copy);
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(hasSelection());
    menu->addAction(tr("全选"), this, &TraceView::selectAll)->setShortcut(QKeySequence::SelectAll);
    menu->popup(event->globalPos());
}

// --- arrival rate ------------------------------------------------------------------------------

void TraceView::setRateLabel(QLabel *label, int windowMs) {
    m_rateLabel = label;
    m_rateWindowMs = std::max(1, windowMs);
    if (m_rateLabel) m_rateLabel->hide();
    if (!m_rateTimer) {
        m_rateTimer = new QTimer(this);
        m_rateTimer->setSingleShot(true);
        // No lines for a while: what came last is told, then the label goes.
        connect(m_rateTimer, &QTimer::timeout, this, [this] {
            showRate();
            if (m_rateLabel) m_rateLabel->hide();
        });
    }
    m_rateTimer->setInterval(2 * m_rateWindowMs);
}

void TraceView::countArrivals(qint64 arrived, qint64 notShown) {
    m_notShown += notShown;
    if (!m_rateLabel) return;
    if (!m_rateClock.isValid()) m_rateClock.start();
    m_arrived += arrived;
    m_windowNotShown += notShown;
    if (m_rateClock.elapsed() >= m_rateWindowMs) showRate();
    m_rateTimer->start();
}

QString TraceView::rateNote(qint64 linesPerSecond) {
    return tr("%1 行/秒\n只显示最新的行").arg(linesPerSecond);
}

void TraceView::showRate() {
    if (!m_rateLabel || !m_rateClock.isValid()) return;
    const qint64 elapsed = std::max<qint64>(1, m_rateClock.elapsed());
    if (m_windowNotShown > 0) {
        m_rateLabel->setText(rateNote(qRound64(double(m_arrived) * 1000.0 / double(elapsed))));
        m_rateLabel->show();
    } else {
        m_rateLabel->hide();
    }
    m_arrived = m_windowNotShown = 0;
    m_rateClock.restart();
}
