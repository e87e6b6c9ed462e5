/*
 * Turns the pixel geometry of forms drawn for a 12 px font into geometry for the font the widgets
 * really have. fontScale yields the factor and Scale applies it to single values and rectangles.
 * textWidth measures how wide a given widget must be to show a text. Columns takes the drawn
 * columns in left-to-right order, then any width needs. It works out placed positions lazily on
 * the first x() or width() and caches them until another add, need or needSpan.
 */
#include "form/Form.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>

#include <algorithm>
#include <cmath>

namespace form {

// Compares line heights rather than pixel sizes, so a line of 18 px against 15 px at the drawn
// size gives 1.2.
double fontScale(const QFont &font) {
    QFont drawn(font);
    drawn.setPixelSize(DrawnPixelSize);
    const double ratio = QFontMetricsF(font).height() / QFontMetricsF(drawn).height();
    return std::max(1.0, ratio);
}

// The clamp to 1 also makes isDrawnSize's exact comparison hold for any smaller factor, so such
// fonts return drawn values untouched.
Scale::Scale(double factor) : m_factor(std::max(1.0, factor)) {}

int Scale::operator()(int drawn) const {
    if (isDrawnSize()) return drawn;
    // std::lround rounds halves away from zero: 10 at 1.25 gives 12.5, placed as 13.
    return static_cast<int>(std::lround(drawn * m_factor));
}

QRect Scale::operator()(const QRect &drawn) const {
    if (isDrawnSize()) return drawn;
    // Scaling the edges, not the sizes, keeps neighbours that touched touching.
    const int left = (*this)(drawn.x()), top = (*this)(drawn.y());
    // At 1.25, a rect at x 10 of width 10 gets left 13 and right 25 (width 12), and a neighbour
    // drawn at 20 also starts at 25.
    return QRect(left, top, (*this)(drawn.x() + drawn.width()) - left,
                 (*this)(drawn.y() + drawn.height()) - top);
}

namespace {
// Empty text yields one empty line, so the width is 0.
int widestLine(const QFontMetrics &fm, const QString &text) {
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, fm.horizontalAdvance(line));
    return widest;
}
} // namespace

int textWidth(const QWidget *w, const QString &text) {
    const QFontMetrics fm = w->fontMetrics();
    const int advance = widestLine(fm, text);
    if (auto *label = qobject_cast<const QLabel *>(w)) {
        const QMargins m = label->contentsMargins();
        // Frame and margin count on both sides; indent counts once, and a negative indent counts
        // as 0.
        return advance + 2 * label->frameWidth() + m.left() + m.right() + 2 * label->margin() +
               std::max(0, label->indent());
    }
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)) {
        auto *button = static_cast<const QAbstractButton *>(w);
        QStyleOptionButton opt;
        opt.initFrom(button);
        opt.text = text;
        opt.icon = button->icon();
        opt.iconSize = button->iconSize();
        // The style's text rect handles mnemonics, so an '&' adds no width; sizeFromContents then
        // adds the indicator and its spacing.
        QSize size = w->style()->itemTextRect(fm, QRect(), Qt::TextShowMnemonic, false, text).size();
        if (!opt.icon.isNull()) size = QSize(size.width() + opt.iconSize.width() + 4, size.height());
        const auto type = qobject_cast<const QCheckBox *>(w) ? QStyle::CT_CheckBox : QStyle::CT_RadioButton;
        return w->style()->sizeFromContents(type, &opt, size, w).width();
    }
    if (auto *button = qobject_cast<const QAbstractButton *>(w)) {
        // A set icon adds its width plus 4 px of spacing; the button margin counts on both sides.
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        return advance + icon + 2 * w->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, w);
    }
    if (auto *combo = qobject_cast<const QComboBox *>(w)) {
        // What the frame and the arrow take does not depend on the width: measure it on any.
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = combo->isEditable();
        opt.frame = combo->hasFrame();
        // The height is kept at least one text line plus 8 px, so the style has room to lay out
        // its parts.
        opt.rect = QRect(0, 0, 400, std::max(combo->height(), fm.height() + 8));
        const QRect field =
            w->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, w);
        // The line edit of an editable box keeps a small margin of its own on each side.
        return advance + (opt.rect.width() - field.width()) + (combo->isEditable() ? 4 : 0);
    }
    if (auto *edit = qobject_cast<const QLineEdit *>(w)) {
        const QMargins m = edit->textMargins();
        const int frame = edit->hasFrame() ? 2 * w->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
        return advance + frame + 4 + m.left() + m.right(); // 2 px of the edit's own on each side
    }
    // Room beside the title text, taken as a fixed 16 px.
    if (qobject_cast<const QGroupBox *>(w)) return advance + 16;
    return advance;
}

// An empty list gives 0.
int textWidth(const QWidget *w, const QStringList &texts) {
    int widest = 0;
    for (const QString &text : texts)
        widest = std::max(widest, textWidth(w, text));
    return widest;
}

// Fewer than one line counts as one.
int textHeight(const QWidget *w, int lines) {
    return std::max(1, lines) * w->fontMetrics().height();
}

Columns::Columns(Scale scale) : m_scale(scale) {}

int Columns::add(int drawnX, int drawnW) {
    m_columns.push_back({drawnX, drawnW, 0});
    m_solved = false;
    return static_cast<int>(m_columns.size()) - 1;
}

// An index out of range is ignored; repeated needs keep the largest, they do not add up.
void Columns::need(int c, int width) {
    if (c < 0 || c >= static_cast<int>(m_columns.size())) return;
    m_columns[c].need = std::max(m_columns[c].need, width);
    m_solved = false;
}

// An invalid span is dropped silently; each valid one is kept and applied, duplicates included.
void Columns::needSpan(int first, int last, int width) {
    const int count = static_cast<int>(m_columns.size());
    if (first < 0 || last >= count || first > last) return;
    m_spans.push_back({first, last, width});
    m_solved = false;
}

// Widths come first, then positions, then the spans in the order they were added, each re-placing
// the columns. A later span therefore sees the growth an earlier one caused.
void Columns::solve() const {
    if (m_solved) return;
    const int count = static_cast<int>(m_columns.size());
    m_w.assign(count, 0);
    m_x.assign(count, 0);
    for (int c = 0; c < count; ++c)
        m_w[c] = std::max(m_scale(m_columns[c].drawnW), m_columns[c].need);
    // The gap before a column as drawn; drawn overlaps do not move a column left of its
    // neighbour's end.
    auto gap = [&](int c) {
        const Column &prev = m_columns[c - 1];
        return m_scale(std::max(0, m_columns[c].drawnX - (prev.drawnX + prev.drawnW)));
    };
    auto place = [&] {
        for (int c = 0; c < count; ++c)
            m_x[c] = c == 0 ? m_scale(m_columns[0].drawnX) : m_x[c - 1] + m_w[c - 1] + gap(c);
    };
    place();
    for (const Span &s : m_spans) {
        // Measured from the first column's left to the last's right, so the gaps count toward the
        // span.
        const int missing = s.width - (m_x[s.last] + m_w[s.last] - m_x[s.first]);
        if (missing <= 0) continue;
        // Shared by the span's columns, the last one taking what does not divide.
        const int columns = s.last - s.first + 1;
        for (int c = s.first; c <= s.last; ++c)
            m_w[c] += missing / columns + (c == s.last ? missing % columns : 0);
        place();
    }
    m_solved = true;
}

// An index out of range gives 0, as does width().
int Columns::x(int c) const {
    solve();
    return c >= 0 && c < static_cast<int>(m_x.size()) ? m_x[c] : 0;
}

int Columns::width(int c) const {
    solve();
    return c >= 0 && c < static_cast<int>(m_w.size()) ? m_w[c] : 0;
}

} // namespace form
