#pragma once
// The instrument as "qm724ctl serve" sees it: the one place where the SCPI server reads the
// device's state and calls the channel operations and continuous reading. Every operation
// reports through a callback, later from the event loop (never from inside the decoder), so
// the server waits for nothing itself.

#include "ScpiParser.h"

#include "device/ChannelOps.h"
#include "device/RangeCatalog.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class ContinuousReading;

namespace ctl {

class Session;

class ScpiInstrument : public QObject {
    Q_OBJECT
public:
    explicit ScpiInstrument(Session &session, QObject *parent = nullptr);
    ~ScpiInstrument() override;

    struct Outcome {
        Outcome(int c = scpi::NoError, QString i = {}, QString t = {})
            : code(c), info(std::move(i)), text(std::move(t)) {}
        int code = scpi::NoError; // an scpi::Code
        QString info;             // what it was about
        QString text;             // the answer of a query
    };
    using Done = std::function<void(const Outcome &)>;

    enum class Kind { None, Output, SwitchOutput, Measuring, SwitchInput };

    // The machine number of the instrument served (kept while its link is down).
    QString machineNumber() const;
    bool linkUp(QString *why = nullptr) const;
    Kind kind(int channel) const;
    int moduleType(int channel) const;
    QString moduleName(int channel) const;
    // A range of the channel's module by its catalog name (also in another case or without its
    // spaces) or its code; nullptr when the module has none such.
    const RangeItem *findRange(int channel, const QString &text) const;
    const std::vector<RangeItem> &ranges(int channel) const;
    // The channel has a module of one of the kinds; NoModule or WrongModuleKind otherwise.
    Outcome requireKind(int channel, std::initializer_list<Kind> kinds) const;

    // Outputs a value, or a 16-character pattern on a switch output; the 50000Hz range also
    // sends the pulse's peak voltage and count.
    void output(int channel, const RangeItem &range, const QString &value, double volts, int pulses,
                const Done &done);
    // One reading of a measuring channel or switch input in a range; the answer is the reading
    // as the row shows it.
    void read(int channel, const RangeItem &range, const Done &done);
    // Reads several channels at once (one frame); the answers in the order asked. A channel
    // without a module of a reading kind ends it at once with that one outcome.
    void readMany(const QList<QPair<int, RangeItem>> &channels, const std::function<void(const QList<Outcome> &)> &done);
    void switchRange(int channel, const RangeItem &range, const Done &done);
    void setRate(int channel, const RangeItem &range, const QString &rateText, const Done &done);
    // The compensation temperature of an output channel, in degrees Celsius.
    void compensation(int channel, const Done &done);
    // The IP address, gateway and mask as three quoted strings.
    void readNetSettings(const Done &done);
    void writeNetSettings(const std::array<std::uint8_t, 12> &settings, const Done &done);

    // Continuous reading of channels in their ranges; every reading comes as readingArrived.
    void startContinuous(const QList<QPair<int, RangeItem>> &channels, const Done &done);
    // Ends the run as the window's stop does (ContinuousReading::stop): every channel of the
    // start in the range its module was last told. A new start may come at once (the stop
    // finishes on its own).
    void stopContinuous(const Done &done);
    bool continuousRunning() const { return m_reading != nullptr; }
    // The channel went into the continuous reading that runs.
    bool inContinuousReading(int channel) const;
    // The newest reading of a channel as the row shows it; empty before the first.
    QString latestReading(int channel) const;
    // Readings dropped because the tool fell behind, since the program started.
    quint64 droppedReadings() const;
    // The end of the program: continuous reading stopped (only its logs closed when the link
    // is gone).
    void shutDown(const Done &done);

    // After a lost link the handshake is tried again after each of these (then every last one).
    static constexpr int ReconnectDelaysMs[] = {1000, 2000, 5000, 10000};

signals:
    void readingArrived(int channel, const QString &text);
    // The link to the instrument went; told once (until it is back).
    void linkLost(const QString &why);
    // A handshake after a loss found the instrument again.
    void linkBack();
    // Said on the way back: the attempts and their outcomes.
    void reconnectNote(const QString &text);

private:
    void finishLater(const Done &done, const Outcome &o);
    Outcome opOutcome(const ops::OpResult &r, const QString &what, const QString &value = {},
                      const QString &rangeName = {}) const;
    void whenFinished(const ops::Pending &pending, const std::function<void(const ops::OpResult &)> &then);
    Outcome linkOutcome(int fallbackCode, const QString &info) const;
    void watchLink();
    void scheduleReconnect();
    void tryReconnect();

    Session &m_session;
    std::unique_ptr<ContinuousReading> m_reading;
    QList<int> m_runChannels; // the channels the start put into continuous measurement
    bool m_lostTold = false;
    QString m_machineNumber; // of the instrument served
    int m_attempt = 0;       // handshakes tried since the loss
    bool m_reconnecting = false;
};

} // namespace ctl
