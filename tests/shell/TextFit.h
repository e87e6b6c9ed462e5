#pragma once
// Whether a control shows its text whole: the room a label, button, check or radio button,
// combo box, line edit or group box gives its text against the width the text needs with the
// control's font. Shared by the layout tests.

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QWidget>

#include <algorithm>

namespace {
// The room a combo box gives its shown text.
inline int comboTextRoom(const QComboBox *box) {
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = box->isEditable();
    opt.frame = box->hasFrame();
    const QRect field =
        box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
    // A line edit inside keeps a small margin of its own on each side.
    return field.width() - (box->isEditable() ? 4 : 0);
}

inline int advance(const QWidget *w, const QString &text) {
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, w->fontMetrics().horizontalAdvance(line));
    return widest;
}

// Why a text of `w` does not fit, or empty when it does.
inline QString textClipped(QWidget *w) {
    const QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    auto clipped = [&](const QString &text, int need, int room) {
        return need > room
                   ? QStringLiteral("%1 \"%2\": needs %3 px, has %4").arg(name, text).arg(need).arg(room)
                   : QString();
    };
    if (auto *label = qobject_cast<QLabel *>(w)) {
        if (label->text().isEmpty() || label->wordWrap() || label->textFormat() == Qt::RichText) return {};
        const int room = label->contentsRect().width() - 2 * label->margin() - std::max(0, label->indent());
        QString why = clipped(label->text(), advance(label, label->text()), room);
        const int lines = label->text().count(QLatin1Char('\n')) + 1;
        if (why.isEmpty())
            why = clipped(label->text() + QStringLiteral(" (height)"), lines * label->fontMetrics().height(),
                          label->contentsRect().height());
        return why;
    }
    if (auto *box = qobject_cast<QCheckBox *>(w); box || qobject_cast<QRadioButton *>(w)) {
        auto *button = static_cast<QAbstractButton *>(w);
        if (button->text().isEmpty()) return {};
        return clipped(button->text(), button->sizeHint().width(), button->width());
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        if (button->text().isEmpty()) return {};
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        const int margins = 2 * button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
        // The '&' of an Alt shortcut is drawn as an underline, not as a character.
        QString shown = button->text();
        shown.replace(QStringLiteral("&&"), QStringLiteral("\x01")).remove(QLatin1Char('&')).replace(u'\x01', u'&');
        return clipped(button->text(), advance(button, shown) + icon + margins, button->width());
    }
    if (auto *combo = qobject_cast<QComboBox *>(w)) {
        const int room = comboTextRoom(combo);
        for (int i = 0; i < combo->count(); ++i)
            if (QString why = clipped(combo->itemText(i), advance(combo, combo->itemText(i)), room);
                !why.isEmpty())
                return why;
        return clipped(combo->currentText(), advance(combo, combo->currentText()), room);
    }
    if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        if (edit->text().isEmpty() || qobject_cast<QComboBox *>(edit->parentWidget())) return {};
        const QMargins m = edit->textMargins();
        // Frame and the line edit's own horizontal margin (2 px) on each side.
        const int frame = edit->hasFrame() ? 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
        return clipped(edit->text(), advance(edit, edit->text()) + frame + 4 + m.left() + m.right(),
                       edit->width());
    }
    if (auto *group = qobject_cast<QGroupBox *>(w)) {
        if (group->title().isEmpty()) return {};
        return clipped(group->title(), advance(group, group->title()) + 16, group->width());
    }
    return {};
}

// Every clipped text among the visible controls of `top`.
inline QStringList clippedTexts(QWidget *top) {
    QStringList found;
    QList<QWidget *> all = top->findChildren<QWidget *>();
    all.prepend(top);
    for (QWidget *w : all) {
        if (w != top && !w->isVisibleTo(top)) continue;
        if (QString why = textClipped(w); !why.isEmpty()) found << why;
    }
    return found;
}
} // namespace
