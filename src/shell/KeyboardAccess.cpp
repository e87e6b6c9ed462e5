#include "shell/KeyboardAccess.h"

#include "panel/ChannelRow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QTabBar>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <climits>
#include <vector>

namespace {
const QString HelperName = QStringLiteral("qm724KeyboardAccess");

// The main actions and the letter each prefers (the first letter of an English word for it;
// another one is taken when the English text does not have it or it is taken).
struct MainAction {
    const char *button;
    const char *texts[2]; // the texts the button shows, in the "MainWindow" context
    char letter;
};
constexpr std::array<MainAction, 12> MainActions{{
    {"RzToolButton5", {"联机", nullptr}, 'C'},
    {"czl", {"显示通讯指令(HEX)", nullptr}, 'H'},
    {"RzBitBtn17", {"选中输出", nullptr}, 'O'},
    {"RzBitBtn20", {"选中切档", nullptr}, 'R'},
    {"trendButton", {"趋势图", nullptr}, 'T'},
    {"RzBitBtn21", {"多通道步级", nullptr}, 'Q'},
    {"RzBitBtn2222", {"写入设备网络信息", nullptr}, 'N'},
    {"RzBitBtn133", {"清屏", nullptr}, 'E'},
    {"RzBitBtn144", {"导出", nullptr}, 'X'},
    {"RzBitBtn155", {"关于", nullptr}, 'A'},
    {"RzBitBtn3333", {"关闭", nullptr}, 'L'},
    // Last: its two texts leave the fewest letters.
    {"RzBitBtn18", {"选中连续读取", "终止"}, 'S'},
}};

// The Tab order of the main window outside the rows, by group.
enum Group {
    Connection,
    UsbChoice,
    Options,
    Rows,
    Commands,
    Steps,
    Trend,
    Trace,
    Other,
    WindowButtons,
    GroupCount
};
const char *const ConnectionNames[] = {"RzRadioButton1", "RzRadioButton2", "RzRadioButton3",
                                       "ccom",           "RzEdit133",      "RzToolButton5"};
const char *const OptionNames[] = {"clianxu", "czl", "RzCheckBox4", "rtc", "Cjlwd", "RzNumericEdit2"};
const char *const CommandNames[] = {"RzCheckBox2", "RzCheckBox3", "RzBitBtn17", "RzBitBtn20",
                                    "RzBitBtn18",  "trendButton", "RzBitBtn21", "RzBitBtn2222"};
const char *const TraceNames[] = {"RzBitBtn133", "RzBitBtn144", "RzMemo1"};
const char *const WindowButtonNames[] = {"RzBitBtn155", "RzBitBtn3333"};

// Columns of a row, left to right.
enum Column {
    Select,
    Range,
    Value,
    Switch1,
    Rate = Switch1 + 16,
    RangeButton,
    OutputButton,
    Comp,
    Folder,
    Open,
    ColumnCount
};

QString rowControlName(int n, int column) {
    if (column >= Switch1 && column < Switch1 + 16) return rowname::switchBox(n, column - Switch1 + 1);
    switch (column) {
    case Select:
        return rowname::selectBox(n);
    case Range:
        return rowname::rangeBox(n);
    case Value:
        return rowname::valueEdit(n);
    case Rate:
        return rowname::rateBox(n);
    case RangeButton:
        return rowname::rangeButton(n);
    case OutputButton:
        return rowname::outputButton(n);
    case Comp:
        return rowname::compButton(n);
    case Folder:
        return rowname::folderButton(n);
    case Open:
        return rowname::openButton(n);
    default:
        return {};
    }
}

bool hasLatinLetter(const QString &text) {
    return std::any_of(text.begin(), text.end(),
                       [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

bool isLatinLetter(QChar c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// True for widgets that are parts of a composite control (the line edit of a spin box or
// combo box, a view's viewport and cell editors): the composite is the stop.
bool insideComposite(const QWidget *w, const QWidget *top) {
    for (const QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (qobject_cast<const QAbstractSpinBox *>(p) || qobject_cast<const QComboBox *>(p) ||
            qobject_cast<const QAbstractItemView *>(p))
            return true;
    return false;
}

bool hasAncestorNamed(const QWidget *w, const QWidget *top, const QString &name) {
    for (const QWidget *p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (p->objectName() == name) return true;
    return false;
}

// The widget that takes the focus when `w` is given it.
const QWidget *focusTarget(const QWidget *w) {
    while (w->focusProxy())
        w = w->focusProxy();
    return w;
}

bool isStop(const QWidget *w, const QWidget *window) {
    if (w == window || w->window() != window) return false;
    if (!w->isEnabled() || !w->isVisibleTo(window)) return false;
    if (insideComposite(w, window)) return false;
    // A group of radio buttons is one stop, at the chosen one; the arrows choose another.
    if (const auto *radio = qobject_cast<const QRadioButton *>(w); radio && radio->autoExclusive())
        return radio->isChecked() && radio->focusPolicy() != Qt::NoFocus;
    const QWidget *target = focusTarget(w);
    if (!(target->focusPolicy() & Qt::TabFocus) || !target->isEnabled()) return false;
    // A tab bar with a single page has nothing to choose.
    if (const auto *bar = qobject_cast<const QTabBar *>(target); bar && bar->count() <= 1) return false;
    return true;
}

// The control of a row whose value edit lies under the switch pattern is not a stop.
bool coveredValueEdit(const QWidget *w, int n, const QWidget *window) {
    if (w->objectName() != rowname::valueEdit(n)) return false;
    const auto *pattern = window->findChild<QWidget *>(rowname::switchPanel(n));
    return pattern && pattern->isVisibleTo(window);
}

class KeyboardAccess : public QObject {
public:
    explicit KeyboardAccess(QWidget &window);

    QChar letterOf(const QString &button) const;
    QList<QWidget *> order() const;
    // The row and column of a row's control (or of a part of it); row 0 outside the rows.
    std::pair<int, int> rowPosition(const QWidget *w) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Mnemonic {
        QPointer<QAbstractButton> button;
        const MainAction *action = nullptr;
        QShortcut *shortcut = nullptr;
        QChar letter;
        bool latin = false; // the action's texts are English: the letter is underlined
        QString shownText, shownTip, baseTip;
    };

    bool keyPressed(QWidget *w, QKeyEvent *event);
    void moveInOrder(QWidget *from, bool forward);
    bool rowHasStops(int n) const;
    QWidget *stopInRow(int n, int column, const QWidget *near) const;
    bool goToRow(QWidget *from, int n, int step);
    void chooseLetters();
    void showMnemonic(Mnemonic &m);
    void triggered(const Mnemonic &m);

    QWidget &m_window;
    QHash<const QWidget *, std::pair<int, int>> m_rowControls;
    std::vector<Mnemonic> m_mnemonics;
    int m_currentRow = 1;
    QElapsedTimer m_lastDigitTime;
    int m_lastDigit = -1;
};

KeyboardAccess::KeyboardAccess(QWidget &window) : QObject(&window), m_window(window) {
    setObjectName(HelperName);
    for (int n = 1; n <= 16; ++n)
        for (int c = 0; c < ColumnCount; ++c)
            if (auto *w = window.findChild<QWidget *>(rowControlName(n, c))) m_rowControls.insert(w, {n, c});
    for (const MainAction &action : MainActions) {
        auto *button = window.findChild<QAbstractButton *>(QLatin1String(action.button));
        if (!button) continue;
        Mnemonic m;
        m.button = button;
        m.action = &action;
        m.shortcut = new QShortcut(&window);
        m.shortcut->setContext(Qt::WindowShortcut);
        m_mnemonics.push_back(m);
    }
    for (size_t i = 0; i < m_mnemonics.size(); ++i)
        connect(m_mnemonics[i].shortcut, &QShortcut::activated, this,
                [this, i] { triggered(m_mnemonics[i]); });
    chooseLetters();
    qApp->installEventFilter(this);
}

QChar KeyboardAccess::letterOf(const QString &button) const {
    for (const Mnemonic &m : m_mnemonics)
        if (m.button && m.button->objectName() == button) return m.letter;
    return {};
}

// Letters are given in two rounds: first every action whose own letter is free (and, in
// English, in its texts), then the rest from the letters of their texts.
void KeyboardAccess::chooseLetters() {
    QString taken;
    std::vector<QStringList> texts(m_mnemonics.size());
    for (size_t i = 0; i < m_mnemonics.size(); ++i) {
        Mnemonic &m = m_mnemonics[i];
        m.letter = QChar();
        bool translated = false;
        for (const char *source : m.action->texts)
            if (source) {
                texts[i] << QCoreApplication::translate("MainWindow", source);
                translated = translated || texts[i].last() != QString::fromUtf8(source);
            }
        // The Chinese texts stay as they are ("显示通讯指令(HEX)" included); a translation
        // gets the underline.
        m.latin = translated && std::any_of(texts[i].begin(), texts[i].end(), hasLatinLetter);
    }
    auto inAll = [](const QStringList &list, QChar c) {
        return std::all_of(list.begin(), list.end(),
                           [c](const QString &t) { return t.contains(c, Qt::CaseInsensitive); });
    };
    for (size_t i = 0; i < m_mnemonics.size(); ++i) {
        Mnemonic &m = m_mnemonics[i];
        const QChar own = QLatin1Char(m.action->letter);
        if (taken.contains(own) || (m.latin && !inAll(texts[i], own))) continue;
        m.letter = own;
        taken += own;
    }
    for (size_t i = 0; i < m_mnemonics.size(); ++i) {
        Mnemonic &m = m_mnemonics[i];
        if (!m.letter.isNull()) continue;
        QString candidates;
        if (m.latin) {
            const QString first = texts[i].value(0).toUpper();
            // Word starts first, then any letter; letters of every text before the rest.
            QString starts, inner;
            for (int k = 0; k < first.size(); ++k) {
                if (!isLatinLetter(first[k])) continue;
                ((k == 0 || !first[k - 1].isLetter()) ? starts : inner) += first[k];
            }
            for (QChar c : starts + inner)
                if (inAll(texts[i], c)) candidates += c;
            candidates += starts + inner;
        }
        candidates += QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
        for (QChar c : candidates)
            if (!taken.contains(c)) {
                m.letter = c;
                taken += c;
                break;
            }
    }
    for (Mnemonic &m : m_mnemonics) {
        m.shortcut->setKey(QKeySequence(Qt::ALT | Qt::Key(Qt::Key_A + (m.letter.unicode() - u'A'))));
        m.shownText.clear();
        showMnemonic(m);
    }
}

// Puts the underline into an English text and the shortcut into the tooltip, again whenever
// the window has set a new text or tooltip.
void KeyboardAccess::showMnemonic(Mnemonic &m) {
    QAbstractButton *b = m.button;
    if (!b) return;
    const QString text = b->text();
    if (text != m.shownText) {
        QString shown = text;
        if (m.latin && !text.contains(QLatin1Char('&'))) {
            qsizetype at = -1;
            for (qsizetype k = 0; k < text.size() && at < 0; ++k)
                if (text[k].toUpper() == m.letter && (k == 0 || !text[k - 1].isLetter())) at = k;
            if (at < 0) at = text.indexOf(m.letter, 0, Qt::CaseInsensitive);
            if (at >= 0) shown.insert(at, QLatin1Char('&'));
        }
        if (shown != text) {
            b->setText(shown);
            // The button would grab the same Alt+letter for itself; the window's shortcut
            // already clicks it, and two owners of one key would both stay silent.
            b->setShortcut(QKeySequence());
        }
        m.shownText = shown;
    }
    const QString tip = b->toolTip();
    if (tip != m.shownTip || m.shownTip.isEmpty()) {
        if (tip != m.shownTip) m.baseTip = tip;
        const QString keys = m.shortcut->key().toString(QKeySequence::NativeText);
        m.shownTip = m.baseTip.isEmpty() ? keys : m.baseTip + QStringLiteral(" (") + keys + QLatin1Char(')');
        b->setToolTip(m.shownTip);
    }
}

void KeyboardAccess::triggered(const Mnemonic &m) {
    QAbstractButton *b = m.button;
    if (!b || !b->isVisible() || !b->isEnabled()) return;
    b->setFocus(Qt::ShortcutFocusReason);
    b->click();
}

std::pair<int, int> KeyboardAccess::rowPosition(const QWidget *w) const {
    for (const QWidget *p = w; p && p != &m_window; p = p->parentWidget()) {
        const auto it = m_rowControls.constFind(p);
        if (it != m_rowControls.constEnd()) return *it;
    }
    return {0, 0};
}

bool KeyboardAccess::rowHasStops(int n) const {
    return stopInRow(n, Select, nullptr) != nullptr;
}

// A stop of row n: the one in `column`, else the one nearest to `near` across, else the first.
QWidget *KeyboardAccess::stopInRow(int n, int column, const QWidget *near) const {
    QWidget *best = nullptr;
    int bestDistance = INT_MAX;
    const int x = near ? near->mapTo(&m_window, near->rect().center()).x() : 0;
    for (int c = 0; c < ColumnCount; ++c) {
        auto *w = m_window.findChild<QWidget *>(rowControlName(n, c));
        if (!w || !isStop(w, &m_window) || coveredValueEdit(w, n, &m_window)) continue;
        if (c == column) return w;
        const int d = near ? std::abs(w->mapTo(&m_window, w->rect().center()).x() - x) : c;
        if (d < bestDistance) {
            bestDistance = d;
            best = w;
        }
    }
    return best;
}

QList<QWidget *> KeyboardAccess::order() const {
    // The rows: only the current one, or the nearest one that has controls to visit.
    int row = 0;
    for (int d = 0; d < 16 && !row; ++d)
        for (int n : {m_currentRow + d, m_currentRow - d})
            if (n >= 1 && n <= 16 && rowHasStops(n)) {
                row = n;
                break;
            }

    std::array<QList<QWidget *>, GroupCount> groups;
    QList<const QWidget *> targets;
    auto ranked = [](const QWidget *w, const auto &names) {
        const auto it = std::find_if(std::begin(names), std::end(names), [w](const char *name) {
            return w->objectName() == QLatin1String(name);
        });
        return it == std::end(names) ? -1 : int(it - std::begin(names));
    };
    for (QWidget *w = m_window.nextInFocusChain(); w && w != &m_window; w = w->nextInFocusChain()) {
        if (!isStop(w, &m_window)) continue;
        const QWidget *target = focusTarget(w);
        if (targets.contains(target)) continue;
        targets << target;
        const auto [n, column] = rowPosition(w);
        Group g = Other;
        if (n > 0) {
            if (n != row || coveredValueEdit(w, n, &m_window)) continue;
            g = Rows;
        } else if (ranked(w, ConnectionNames) >= 0) {
            g = Connection;
        } else if (ranked(w, OptionNames) >= 0) {
            g = Options;
        } else if (ranked(w, CommandNames) >= 0) {
            g = Commands;
        } else if (ranked(w, WindowButtonNames) >= 0) {
            g = WindowButtons;
        } else if (ranked(w, TraceNames) >= 0 ||
                   hasAncestorNamed(w, &m_window, QStringLiteral("RzPageControl1"))) {
            g = Trace;
        } else if (hasAncestorNamed(w, &m_window, QStringLiteral("GroupBox2"))) {
            g = UsbChoice;
        } else if (hasAncestorNamed(w, &m_window, QStringLiteral("Panel17"))) {
            g = Steps;
        } else if (hasAncestorNamed(w, &m_window, QStringLiteral("trendPanel"))) {
            g = Trend;
        }
        groups[g] << w;
    }
    auto sortBy = [&](QList<QWidget *> &list, const auto &names) {
        std::stable_sort(list.begin(), list.end(), [&](const QWidget *a, const QWidget *b) {
            const int ra = ranked(a, names), rb = ranked(b, names);
            return (ra < 0 ? INT_MAX : ra) < (rb < 0 ? INT_MAX : rb);
        });
    };
    sortBy(groups[Connection], ConnectionNames);
    sortBy(groups[Options], OptionNames);
    sortBy(groups[Commands], CommandNames);
    sortBy(groups[Trace], TraceNames);
    sortBy(groups[WindowButtons], WindowButtonNames);
    std::stable_sort(groups[Rows].begin(), groups[Rows].end(), [this](const QWidget *a, const QWidget *b) {
        return rowPosition(a).second < rowPosition(b).second;
    });
    QList<QWidget *> all;
    for (const auto &g : groups)
        all << g;
    return all;
}

void KeyboardAccess::moveInOrder(QWidget *from, bool forward) {
    const QList<QWidget *> stops = order();
    if (stops.isEmpty()) return;
    qsizetype at = -1;
    for (const QWidget *p = from; p && at < 0 && p != &m_window; p = p->parentWidget())
        at = stops.indexOf(const_cast<QWidget *>(p));
    if (at < 0)
        for (qsizetype i = 0; i < stops.size() && at < 0; ++i)
            if (focusTarget(stops[i]) == from) at = i;
    qsizetype next;
    if (at < 0)
        next = forward ? 0 : stops.size() - 1;
    else
        next = (at + (forward ? 1 : stops.size() - 1)) % stops.size();
    // Focus moved by keys is drawn (focus frames of buttons and check boxes); Qt marks the
    // window so only when it handles Tab itself.
    m_window.setAttribute(Qt::WA_KeyboardFocusChange);
    stops[next]->setFocus(forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
}

// Moves from a row's control to row n (or on by `step` while rows have nothing to visit).
bool KeyboardAccess::goToRow(QWidget *from, int n, int step) {
    const auto [row, column] = rowPosition(from);
    for (; n >= 1 && n <= 16; n += step) {
        if (!rowHasStops(n)) {
            if (step == 0) return false;
            continue;
        }
        QWidget *near = from;
        for (const QWidget *p = from; p; p = p->parentWidget())
            if (m_rowControls.contains(p)) {
                near = const_cast<QWidget *>(p);
                break;
            }
        if (QWidget *to = stopInRow(n, row ? column : Select, row ? near : nullptr)) {
            m_currentRow = n;
            m_window.setAttribute(Qt::WA_KeyboardFocusChange);
            to->setFocus(Qt::OtherFocusReason);
            return true;
        }
        if (step == 0) return false;
    }
    return false;
}

bool KeyboardAccess::keyPressed(QWidget *w, QKeyEvent *event) {
    const int key = event->key();
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && mods == Qt::NoModifier) {
        auto *button = qobject_cast<QAbstractButton *>(w);
        // Enter in the USB device list confirms the chosen instrument, as "确定" does.
        if (w->objectName() == QLatin1String("ListBox1") && w->window() == &m_window)
            button = m_window.findChild<QPushButton *>(QStringLiteral("Button1"));
        else if (!button || !(qobject_cast<QPushButton *>(w) || qobject_cast<QToolButton *>(w) ||
                              qobject_cast<QCheckBox *>(w)))
            return false;
        if (!button) return false;
        // A held key clicks once: a row's output would otherwise go out per repeat.
        if (!event->isAutoRepeat() && button->isEnabled()) button->click();
        return true;
    }
    if (w->window() != &m_window) return false;

    const bool backtab = (key == Qt::Key_Backtab || key == Qt::Key_Tab) && mods == Qt::ShiftModifier;
    if ((key == Qt::Key_Tab && mods == Qt::NoModifier) || backtab) {
        // A cell editor of a table takes Tab for itself (it commits the cell).
        for (const QWidget *p = w->parentWidget(); p && p != &m_window; p = p->parentWidget())
            if (qobject_cast<const QAbstractItemView *>(p)) return false;
        moveInOrder(w, !backtab);
        return true;
    }

    const auto [row, column] = rowPosition(w);
    if (row == 0) return false;
    const bool plainArrowsFree = !qobject_cast<QComboBox *>(w) && !qobject_cast<QAbstractSpinBox *>(w) &&
                                 !insideComposite(w, &m_window);
    if ((key == Qt::Key_Up || key == Qt::Key_Down) &&
        (mods == Qt::ControlModifier || (mods == Qt::NoModifier && plainArrowsFree))) {
        goToRow(w, row + (key == Qt::Key_Down ? 1 : -1), key == Qt::Key_Down ? 1 : -1);
        return true;
    }
    if ((key == Qt::Key_Home || key == Qt::Key_End) && mods == Qt::ControlModifier) {
        if (key == Qt::Key_Home)
            goToRow(w, 1, 1);
        else
            goToRow(w, 16, -1);
        return true;
    }
    if (key >= Qt::Key_0 && key <= Qt::Key_9 && mods == Qt::NoModifier &&
        qobject_cast<QAbstractButton *>(w)) {
        const int digit = key - Qt::Key_0;
        int n = digit == 0 ? 10 : digit;
        if (m_lastDigit == 1 && m_lastDigitTime.isValid() && m_lastDigitTime.elapsed() < 1000 && digit <= 6)
            n = 10 + digit;
        m_lastDigit = n == 1 ? 1 : -1;
        m_lastDigitTime.start();
        goToRow(w, n, 0);
        return true;
    }
    return false;
}

bool KeyboardAccess::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::KeyPress:
        if (watched == QApplication::focusWidget())
            return keyPressed(static_cast<QWidget *>(watched), static_cast<QKeyEvent *>(event));
        break;
    case QEvent::FocusIn:
        if (watched->isWidgetType()) {
            const int n = rowPosition(static_cast<QWidget *>(watched)).first;
            if (n > 0) m_currentRow = n;
        }
        break;
    case QEvent::Paint:
    case QEvent::Show:
        // The window changed a text ("终止") or a tooltip: the underline and the shortcut in
        // the tooltip go back in before it is seen.
        for (Mnemonic &m : m_mnemonics)
            if (m.button == watched) {
                if (m.button->text() != m.shownText || m.button->toolTip() != m.shownTip) showMnemonic(m);
                break;
            }
        break;
    case QEvent::LanguageChange:
        if (watched == &m_window) chooseLetters();
        break;
    default:
        break;
    }
    return false;
}

KeyboardAccess *helperOf(const QWidget &window) {
    return dynamic_cast<KeyboardAccess *>(
        window.findChild<QObject *>(HelperName, Qt::FindDirectChildrenOnly));
}

} // namespace

void installKeyboardAccess(QWidget &window) {
    if (!helperOf(window)) new KeyboardAccess(window);
}

namespace keyboard {
QChar mnemonicLetter(const QWidget &window, const QString &buttonName) {
    const KeyboardAccess *helper = helperOf(window);
    return helper ? helper->letterOf(buttonName) : QChar();
}

QList<QWidget *> tabOrder(const QWidget &window) {
    const KeyboardAccess *helper = helperOf(window);
    return helper ? helper->order() : QList<QWidget *>();
}

} // namespace keyboard
