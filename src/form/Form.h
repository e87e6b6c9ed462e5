#pragma once
// Placing a window's controls the way its forms were drawn: at pixel positions chosen for one
// font (the 12 px of 9 pt at 96 dpi), grown with the font the controls really have. A larger
// application font or a screen of more dots per inch scales the positions and sizes, and a
// column whose text (a translation, a larger font) needs more room than its drawn width gets
// that room. At the drawn font every position is exactly the drawn one.
//
// Widgets only: includes nothing of ours, so every window part may use it.

#include <QFont>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <vector>

namespace form {

// The pixel size of the font the forms were drawn for.
constexpr int DrawnPixelSize = 12;

// How much taller a line of `font` is than a line of the same family at the drawn size; never
// below 1, so a smaller font keeps the drawn layout.
double fontScale(const QFont &font);

// Drawn pixels to placed pixels for one font.
class Scale {
public:
    Scale() = default;
    explicit Scale(double factor);
    static Scale forFont(const QFont &font) { return Scale(fontScale(font)); }

    double factor() const { return m_factor; }
    bool isDrawnSize() const { return m_factor == 1.0; }
    int operator()(int drawn) const;
    QRect operator()(const QRect &drawn) const;

private:
    double m_factor = 1.0;
};

// A new W named `name` inside `parent`, at `geometry`.
template <class W> W *make(QWidget *parent, const QString &name, const QRect &geometry) {
    auto *widget = new W(parent);
    widget->setObjectName(name);
    widget->setGeometry(geometry);
    return widget;
}
template <class W> W *make(QWidget *parent, const QString &name, int x, int y, int w, int h) {
    return make<W>(parent, name, QRect(x, y, w, h));
}
// The same showing `text` (a label, a button, a line edit).
template <class W>
W *make(QWidget *parent, const QString &name, const QString &text, const QRect &geometry = {}) {
    W *widget = make<W>(parent, name, geometry);
    widget->setText(text);
    return widget;
}
// The same at the drawn geometry scaled for `scale`.
template <class W>
W *make(QWidget *parent, const QString &name, const Scale &scale, int x, int y, int w, int h) {
    return make<W>(parent, name, scale(QRect(x, y, w, h)));
}

// The width control `w` needs to show `text` whole, with its own font, frame and margins: a
// label, a push, check or radio button (icon included), an entry of a combo box, a line edit or
// a group box's title. Text of several lines: the widest line.
int textWidth(const QWidget *w, const QString &text);
// The widest of `texts`.
int textWidth(const QWidget *w, const QStringList &texts);
// The height a label of `lines` lines of `w`'s font needs.
int textHeight(const QWidget *w, int lines = 1);

// Columns of a form, left to right, as they were drawn: each gets the wider of its drawn width
// scaled and the width its texts need; the gaps between them scale. Spans of neighbouring
// columns can need a width together (a heading over two columns, a button lying over two):
// the span's columns share what is missing. Needs may be added at any time; the positions
// follow.
class Columns {
public:
    explicit Columns(Scale scale = {});
    const Scale &scale() const { return m_scale; }

    // Adds the next column to the right, drawn at x with width w; returns its index.
    int add(int drawnX, int drawnW);
    // Column `c` needs at least `width` px.
    void need(int c, int width);
    // Columns first..last, with the gaps between them, need at least `width` px together.
    void needSpan(int first, int last, int width);

    int x(int c) const;
    int width(int c) const;
    int right(int c) const { return x(c) + width(c); }
    // From the left of `first` to the right of `last`.
    int spanWidth(int first, int last) const { return right(last) - x(first); }
    // The right of the last column.
    int right() const { return m_columns.empty() ? 0 : right(static_cast<int>(m_columns.size()) - 1); }

private:
    struct Column {
        int drawnX = 0, drawnW = 0, need = 0;
    };
    struct Span {
        int first = 0, last = 0, width = 0;
    };
    void solve() const;

    Scale m_scale;
    std::vector<Column> m_columns;
    std::vector<Span> m_spans;
    mutable bool m_solved = false;
    mutable std::vector<int> m_x, m_w;
};

} // namespace form
